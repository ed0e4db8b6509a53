// Lua exposure of the update flow and the build-variant configuration.
#include <utility>

#include "script/BindSupport.h"
#include "shell/ScriptThread.h"
#include "update/Consts.h"
#include "update/LocalVersionInfoConfig.h"
#include "update/SDKConfig.h"
#include "update/ScriptCallback.h"
#include "update/VersionManager2.h"

namespace brio::lua {

using Custom::ResInfoPtr;
using Custom::VersionManager2;

void BindVersionManager2() {
    engine::TypeRegistry::EnsureRegistered<Custom::LocalVersionInfoConfig>();
    engine::TypeRegistry::EnsureRegistered<Custom::SDKConfig>();
    engine::TypeRegistry::EnsureRegistered<Custom::Consts>();

    using V = VersionManager2;
    using Fn = engine::FunctionPtr;
    auto finish = [](const Fn& cb) { return Custom::ScriptCallback<bool>(cb); };
    Binder<V> b;
    b.Name("VersionManager2", "Custom");
    BindSingleton(b);
    b.StaticField("VersionInfoFilePath", &V::VersionInfoFilePath)
        .Field("m_Current", &V::m_Current)
        .Field("m_ListResInfo", &V::m_ListResInfo)
        .Field("m_LocalVersionInfo", &V::m_LocalVersionInfo)
        .Property("InnerVersionInfo", &V::InnerVersionInfo)
        .MethodOf("UpdateGame", [finish](V& v, const Fn& cb) { v.UpdateGame(finish(cb)); })
        .Method("CheckInstallationPackageVersionWithLocal",
                &V::CheckInstallationPackageVersionWithLocal)
        .MethodOf("CheckLocalVersionInfoWithServer",
                  [finish](V& v, const Fn& cb) { v.CheckLocalVersionInfoWithServer(finish(cb)); })
        .Method("GetLocalVersionInfo", &V::GetLocalVersionInfo)
        .Method("GetInnerVersionInfo", &V::GetInnerVersionInfo)
        .MethodOf("GetServerVersionInfo",
                  [](V& v, Fn cb) {
                      v.GetServerVersionInfo(
                          Custom::ScriptCallback<Custom::VersionInfo2Ptr>(std::move(cb)));
                  })
        .MethodOf("DownLoadRes",
                  [finish](V& v, std::vector<ResInfoPtr> list, const Fn& cb) {
                      v.DownLoadRes(std::move(list), finish(cb));
                  })
        .MethodOf("StartDownLoadResFile",
                  [finish](V& v, std::vector<ResInfoPtr> list, const Fn& cb) {
                      v.StartDownLoadResFile(std::move(list), finish(cb));
                  })
        .MethodOf("DownLoadSingleResItem",
                  [finish](V& v, ResInfoPtr info, const Fn& cb) {
                      if (!info)
                          throw std::invalid_argument(
                              "VersionManager2.DownLoadSingleResItem needs a ResInfo, got nil");
                      v.DownLoadSingleResItem(std::move(info), finish(cb));
                  })
        .Method("DownLoadResItem", &V::DownLoadResItem)
        // The download routine of one package, started on the routine host; its
        // handle is returned (ScriptThread.Stop ends it). The callback gets the
        // result, the failure text (empty on success) and the package.
        .MethodOf("DownLoadResItemImp",
                  [](V& v, ResInfoPtr item, int32_t totalCount, int32_t current, Fn cb) {
                      if (!item)
                          throw std::invalid_argument(
                              "VersionManager2.DownLoadResItemImp needs a ResInfo, got nil");
                      auto done =
                          Custom::ScriptCallback<bool, std::string, ResInfoPtr>(std::move(cb));
                      return Custom::ScriptThread::Start(
                          v.DownLoadResItemImp(std::move(item), totalCount, current,
                                               [done](bool ok, std::string error, ResInfoPtr info) {
                                                   if (done)
                                                       done(ok, std::move(error), std::move(info));
                                               }));
                  })
        .MethodOf("DownLoadResItemFinish",
                  [](V& v, bool result, const std::optional<std::string>& errorInfo,
                     const ResInfoPtr& item) {
                      if (!item)
                          throw std::invalid_argument(
                              "VersionManager2.DownLoadResItemFinish needs a ResInfo, got nil");
                      v.DownLoadResItemFinish(result, errorInfo.value_or(""), item);
                  })
        .MethodOf("SaveLocalVersionInfo",
                  [](V& v, const Custom::VersionInfo2Ptr& info) {
                      if (!info)
                          throw std::invalid_argument(
                              "VersionManager2.SaveLocalVersionInfo needs a VersionInfo2, got nil");
                      v.SaveLocalVersionInfo(*info);
                  })
        .Method("FinishPendingInstall", &V::FinishPendingInstall)
        .Method("GetDownloadList",
                [](const Custom::VersionInfo2Ptr& server, const Custom::VersionInfo2Ptr& local) {
                    if (!server || !local)
                        throw std::invalid_argument(
                            "VersionManager2.GetDownloadList needs two VersionInfo2 records");
                    return V::GetDownloadList(*server, *local);
                });
}

}  // namespace brio::lua
