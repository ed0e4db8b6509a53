#include "platform/GamesServices.h"

#include "platform/DesktopGamesServices.h"

namespace Custom {

namespace {
std::shared_ptr<IGamesServices>& Slot() {
    static std::shared_ptr<IGamesServices> client;
    return client;
}
}  // namespace

IGamesServices& GamesServices::Current() {
    auto& client = Slot();
    if (!client) client = std::make_shared<DesktopGamesServices>();
    return *client;
}

void GamesServices::Install(std::shared_ptr<IGamesServices> client) {
    Slot() = std::move(client);
}

}  // namespace Custom
