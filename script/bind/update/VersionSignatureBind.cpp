// Lua exposure of the signed-record check (signing stays with the tools).
#include "script/BindSupport.h"
#include "update/VersionSignature.h"

namespace brio::lua {

using Custom::VersionSignature;

void BindVersionSignature() {
    Binder<VersionSignature> b;
    b.Name("VersionSignature", "Custom")
        .Method("Verify",
                [](const std::string& text,
                   const std::string& publicKeyHex) -> std::optional<std::string> {
                    std::string reason;
                    return VersionSignature::Verify(text, publicKeyHex, reason);
                })
        .Method("Unsigned", [](const std::string& text) {
            return std::string(VersionSignature::Unsigned(text));
        });
}

}  // namespace brio::lua
