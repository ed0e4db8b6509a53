#pragma once
// The shell's five standard panels as the demo package styles them, built from
// its templates in demo/BrioDemo/Resources/UI/ with its art, and put in the
// state their components show (a question with OK and Cancel, a tip, a
// download under way, the first loading half done, a ping). The components
// themselves belong to a higher layer: they are left out, and what they would
// set is set here.
#include <string>

#include "engine/Node.h"

namespace rendertest {

// "PanelMsgBox", "PanelTextTips", "PanelUpdate", "PanelFirstLoading" or
// "PanelPing", under a new root canvas scaled from 1280 x 720 as the demo's.
engine::Node* BuildDemoPanel(const std::string& name);

}  // namespace rendertest
