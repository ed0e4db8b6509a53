/*
 * Describes the record base to the type registry: ID and id.
 */
#include "data/GameData.h"

namespace Custom {

void GameDataBase::Reflect(engine::TypeBuilder<GameDataBase>& t) {
    t.Name("GameData").StaticField("ID", &GameDataBase::ID).MemberProperty("id", &GameDataBase::id);
}

}  // namespace Custom
