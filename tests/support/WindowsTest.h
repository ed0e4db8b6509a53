#pragma once
// A package in a temporary folder (no bundles) with window templates in its
// store, a scene with the UI root canvas and its top root, the hooks of the
// UI manager recorded as "show:Name" / "hide:Name", and clicks at canvas
// points (the screen is 1280 x 720 and the root has no scaler: a point (x, y)
// from the canvas centre is the pixel (640 + x, 360 + y)).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/SystemConfig.h"
#include "engine/Debug.h"
#include "engine/Platform.h"
#include "engine/Resources.h"
#include "engine/World.h"
#include "engine/ui/Input.h"
#include "resources/ResourcesManager.h"
#include "storage/FileUtil.h"
#include "support/TempDir.h"
#include "support/TempPlatform.h"
#include "support/UITest.h"
#include "ui/LocalizationTypes.h"
#include "ui/UIManager.h"
#include "ui/UIWindows.h"
#include "ui/WindowTypes.h"

namespace uitest {

using Custom::UIManager;
using Custom::UIWindows;
using Strings = std::vector<std::string>;

class WindowsTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        brio::test::UseTempPlatform(root);
        Custom::FileUtil::ResetCachedDirs();
        Custom::ResourcesManager::ResetCachedPaths();
        root.Write("pkg/Config/SystemConfig.xml",
                   "<root><SystemConfig><id>0</id><IsUseAssetBundle>false</IsUseAssetBundle>"
                   "</SystemConfig></root>");
        engine::Resources::SetRoot(root.Str() + "/pkg/Resources");
        Custom::RegisterResourcesTypes();
        Custom::InstallTemplateAssetResolver();
        Custom::RegisterLocalizationTypes();
        Custom::RegisterWindowTypes();
        auto& ui = UIManager::Instance();
        ui = UIManager();
        ui.m_ShowWindow = Hook("show");
        ui.m_HideWindow = Hook("hide");
    }
    void TearDown() override {
        UIManager::Instance() = UIManager();
        UITest::TearDown();
    }

    // Records "<what>:<window name>" and checks it was handed the window.
    engine::FunctionPtr Hook(const std::string& what) {
        return engine::MakeFunction([this, what](std::span<const engine::Variant> args) {
            auto* w = args.size() == 2 && args[1].Kind() == engine::VariantKind::Object
                          ? args[1].AsObjectOf<UIWindows>()
                          : nullptr;
            events.push_back(what + ":" + args[0].ToString() + (w ? "" : "(no window)"));
            return engine::Variant();
        });
    }
    std::string Events() {
        std::string s;
        for (auto& e : events) s += (s.empty() ? "" : " ") + e;
        events.clear();
        return s;
    }

    // The UI root canvas with TopRoot below it (its own canvas, drawn above).
    Node* MakeRoots() {
        Node* ui = MakeCanvas("UIRoot");
        Node* top = MakeNode("TopRoot", ui, R({0, 0}, {1, 1}, {0, 0}, {0, 0}));
        auto* c = top->AddComponent<engine::ui::Canvas>();
        c->overrideSorting = true;
        c->sortingOrder = 10;
        return ui;
    }
    // The demo package's panel templates and language files, in this package.
    void UseDemoPanels() {
        namespace fs = std::filesystem;
        const fs::path demo = fs::path(brio::test::SourceDir()) / "demo/BrioDemo";
        fs::create_directories(root.Path() / "pkg/Resources/UI");
        fs::copy(demo / "Resources/UI", root.Path() / "pkg/Resources/UI",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::copy(demo / "Config/Localizations", root.Path() / "pkg/Config/Localizations",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::copy_file(demo / "Config/LocalizationConfig.xml",
                      root.Path() / "pkg/Config/LocalizationConfig.xml",
                      fs::copy_options::overwrite_existing);
    }
    // Resources/UI/<name>.json.
    void Template(const std::string& name, const std::string& json) {
        root.Write("pkg/Resources/UI/" + name + ".json", json);
    }

    // `at` from the screen's centre.
    void Click(Vector2 at, int times = 1) {
        for (int i = 0; i < times; ++i) UITest::Click({640 + at.x, 360 + at.y});
    }

    brio::test::TempDir root;
    Strings events;
};

}  // namespace uitest
