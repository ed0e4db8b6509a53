#pragma once
// Templates (prefabs): JSON node trees with names, active flags, layers,
// transforms, layout rectangles and components whose fields are set through
// the type registry. Instantiating deep-copies a tree and remaps references
// that point inside it. The format is documented in docs/package-format.md.
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Node.h"
#include "engine/Object.h"

namespace engine {

struct TypeInfo;

class TemplateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A loaded template: the parsed tree, instantiated on demand.
class Template : public Object {
public:
    // Node trees (templates and scenes) nest at most kMaxNodeDepth nodes; each node
    // level takes two JSON levels (the node, its "children"), so their JSON may nest
    // kMaxJsonDepth levels (component values have the rest).
    static constexpr int kMaxNodeDepth = 256;
    static constexpr int kMaxJsonDepth = 600;

    // Throws TemplateError naming `origin` and the reason.
    static std::shared_ptr<Template> Parse(std::string_view json, std::string origin);
    // Builds a detached copy of the tree (no lifecycle events yet).
    std::unique_ptr<Node> Build() const;
    const std::string& Origin() const { return m_Origin; }

    struct Impl;
    ~Template() override;

private:
    std::unique_ptr<Impl> m_Impl;
    std::string m_Origin;
};

// Resolves a field that names an asset of a bundle ({"bundle": "common",
// "asset": "Icon"}): installed by the resource layer. It returns the asset or
// throws with the reason; while none is installed such fields are refused.
using TemplateAssetResolver =
    std::function<Object*(const std::string& bundle, const std::string& asset)>;
void SetTemplateAssetResolver(TemplateAssetResolver resolver);
// Finds an asset named by path in a template field of an asset type (a
// sprite, a texture): {"sprite": "UI/Icons/Star"}. Returns null when there is
// none (the field stays empty, with a warning). Installed by higher layers.
using AssetResolver = std::function<Object*(const std::string& path, const TypeInfo& type)>;
void SetAssetResolver(AssetResolver resolver);

// The root nodes of a scene file's text ({"nodes": [...]}), detached.
std::vector<std::unique_ptr<Node>> BuildSceneNodes(std::string_view json, std::string_view origin);

// Instantiates a template at the top of the active scene (or under `parent`)
// and runs the creation events. Returns the new root.
Node* Instantiate(const Template& t, Node* parent = nullptr);
// Deep-copies a live node tree: components are copied field by field through
// the registry, and references into the copied tree point at the copies.
Node* Instantiate(Node* original, Node* parent = nullptr);

}  // namespace engine
