#pragma once
// Makes the label on its node localized: the text of LocalizationID in the
// current language, and the font the current language asks for. It applies
// itself and registers with LocalizationManager each time its node becomes
// active, and unregisters when the node becomes inactive, so hidden labels
// catch up with a language switch when they are shown again.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/TypeRegistry.h"

namespace Custom {

class LocalizationText : public engine::Component {
public:
    // Set in the templates.
    int32_t LocalizationID = 0;
    // Font names by language id; an empty entry is no font.
    std::vector<std::string> m_FontMap;
    // Used when m_FontMap names no font for the current language; empty: none.
    std::string m_DefaultFont;

    // What Apply puts on the label. No text: the language lacks the id and the
    // label keeps its text. No font: the label keeps its font.
    struct Content {
        std::optional<std::string> text;
        std::optional<std::string> font;
    };
    Content Resolve() const;

    // Refreshes the label from the current language.
    void Apply();

    void OnEnable() override;
    void OnDisable() override;

    static void Reflect(engine::TypeBuilder<LocalizationText>& t);

protected:
    // Puts the content on the node's label.
    virtual void ApplyToLabel(const Content& content);
};

}  // namespace Custom
