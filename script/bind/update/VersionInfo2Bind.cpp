// Lua exposure of the version record and its packages.
#include <stdexcept>

#include "script/BindSupport.h"
#include "update/VersionInfo2.h"

namespace brio::lua {

using Custom::ResInfo;
using Custom::ResInfoPtr;
using Custom::VersionInfo2;

namespace {
const VersionInfo2& Need(const std::shared_ptr<VersionInfo2>& v, const char* where) {
    if (!v) throw std::invalid_argument(std::string(where) + " needs a VersionInfo2, got nil");
    return *v;
}
}  // namespace

void BindVersionInfo2() {
    Binder<ResInfo> r;
    r.Name("ResInfo", "Custom")
        .Constructor<>()
        .Field("resName", &ResInfo::resName)
        .Field("resMD5", &ResInfo::resMD5)
        .Field("resSize", &ResInfo::resSize)
        .Field("resURL", &ResInfo::resURL)
        .Field("isResRequire", &ResInfo::isResRequire)
        .Field("resUnpackedSize", &ResInfo::resUnpackedSize);

    Binder<VersionInfo2> v;
    v.Name("VersionInfo2", "Custom")
        .Constructor<>()
        .MemberProperty("ProgramVersion", &VersionInfo2::ProgramVersion)
        .MemberProperty("ApkUrl", &VersionInfo2::ApkUrl)
        .MemberProperty("ApkMd5", &VersionInfo2::ApkMd5)
        .MemberProperty("IOSAppUrl", &VersionInfo2::IOSAppUrl)
        .MemberProperty("IOSAppStoreUrl", &VersionInfo2::IOSAppStoreUrl)
        .MemberProperty("IsAppleAppStore", &VersionInfo2::IsAppleAppStore)
        .MemberProperty("IsOpenAutoUpdateInAppStore", &VersionInfo2::IsOpenAutoUpdateInAppStore)
        .Field("dictRes", &VersionInfo2::dictRes)
        .Method("ParseData", [](const std::string& xml) { return VersionInfo2::ParseData(xml); })
        .Method("Serialize",
                [](const std::shared_ptr<VersionInfo2>& info) {
                    return VersionInfo2::Serialize(Need(info, "VersionInfo2.Serialize"));
                })
        .Method("SerializeInEditor", &VersionInfo2::SerializeInEditor)
        .Method("SerializeFull",
                [](const std::shared_ptr<VersionInfo2>& info) {
                    return VersionInfo2::SerializeFull(Need(info, "VersionInfo2.SerializeFull"));
                })
        .Method("StrBoolParse", [](const std::string& s) { return VersionInfo2::StrBoolParse(s); })
        .Method("AddRes", &VersionInfo2::AddRes);
}

}  // namespace brio::lua
