#pragma once
// Marks a node-pool instance with its pool and, with a lifetime, gives it
// back to the pool by itself that many game seconds after it was taken.
#include <string>

#include "engine/Component.h"
#include "engine/Routine.h"
#include "engine/TypeRegistry.h"

namespace Custom {

class TemplateInfo : public engine::Component {
public:
    // Seconds until the instance returns itself; 0 or less: never.
    float lifetime = 0;
    // The template name: the pool the instance belongs to.
    std::string m_name;

    // Starts the countdown when lifetime > 0 (a countdown still running from an
    // earlier take is stopped first).
    void Init();

    static void Reflect(engine::TypeBuilder<TemplateInfo>& t);

private:
    engine::RoutinePtr m_Countdown;
};

}  // namespace Custom
