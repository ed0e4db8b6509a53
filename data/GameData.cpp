#include "data/GameData.h"

namespace Custom {

void GameDataBase::Reflect(engine::TypeBuilder<GameDataBase>& t) {
    t.Name("GameData").StaticField("ID", &GameDataBase::ID).Field("id", &GameDataBase::id);
}

}  // namespace Custom
