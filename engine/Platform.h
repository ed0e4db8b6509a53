#pragma once
// Platform facts and services. The host fills them from its command line; tests
// fill them directly. Everything the system asks of the device goes through here.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace engine {

enum class RuntimePlatform {
    OSXEditor = 0,
    OSXPlayer = 1,
    WindowsPlayer = 2,
    OSXWebPlayer = 3,
    WindowsWebPlayer = 5,
    WindowsEditor = 7,
    IPhonePlayer = 8,
    Android = 11,
    LinuxPlayer = 13,
    LinuxEditor = 16,
};

enum class NetworkReachability {
    NotReachable = 0,
    ReachableViaCarrierDataNetwork = 1,
    ReachableViaLocalAreaNetwork = 2,
};

// Device languages, numbered as the engine numbers them (Chinese = 6,
// ChineseSimplified = 40).
enum class SystemLanguage {
    Afrikaans = 0,
    Arabic,
    Basque,
    Belarusian,
    Bulgarian,
    Catalan,
    Chinese,
    Czech,
    Danish,
    Dutch,
    English,
    Estonian,
    Faroese,
    Finnish,
    French,
    German,
    Greek,
    Hebrew,
    Hungarian,
    Icelandic,
    Indonesian,
    Italian,
    Japanese,
    Korean,
    Latvian,
    Lithuanian,
    Norwegian,
    Polish,
    Portuguese,
    Romanian,
    Russian,
    SerboCroatian,
    Slovak,
    Slovenian,
    Spanish,
    Swedish,
    Thai,
    Turkish,
    Ukrainian,
    Vietnamese,
    ChineseSimplified,
    ChineseTraditional,
    Unknown,
};

const char* RuntimePlatformName(RuntimePlatform p);
std::optional<RuntimePlatform> ParseRuntimePlatform(const std::string& name);
const char* SystemLanguageName(SystemLanguage l);
std::optional<SystemLanguage> ParseSystemLanguage(const std::string& name);

class Platform {
public:
    static Platform& Instance();

    // Paths. Directory texts carry no trailing "/" (callers add one).
    std::string persistentDataPath;   // writable per-app directory
    std::string dataPath;             // the application's data (the package root)
    std::string streamingAssetsPath;  // the package's assets: a directory or a "...://" URL
    std::string temporaryCachePath;
    std::string externalStoragePath;  // Android external storage (desktop: a folder of ours)

    RuntimePlatform platform = RuntimePlatform::LinuxPlayer;
    SystemLanguage systemLanguage = SystemLanguage::English;
    NetworkReachability internetReachability = NetworkReachability::ReachableViaLocalAreaNetwork;
    bool runInBackground = false;
    bool is64Bit = sizeof(void*) == 8;
    int targetFrameRate = 60;
    std::string productName = "Brio";
    std::string version = "1.0";
    std::string deviceUniqueIdentifier = "desktop";

    bool IsEditor() const {
        return platform == RuntimePlatform::OSXEditor ||
               platform == RuntimePlatform::WindowsEditor ||
               platform == RuntimePlatform::LinuxEditor;
    }

    // Quitting: records the request; the host's loop ends after the frame.
    void Quit() { m_QuitRequested = true; }
    bool QuitRequested() const { return m_QuitRequested; }
    void ClearQuit() { m_QuitRequested = false; }

    // Opening a URL goes to the opener; by default it is recorded only.
    std::function<void(const std::string&)> urlOpener;
    void OpenURL(const std::string& url);
    std::vector<std::string> openedUrls;

    // The bridge to the Android runtime: static calls by class and method name,
    // answered by handlers that a test or a desktop backend installs.
    using JavaCall = std::function<std::string(const std::vector<std::string>& args)>;
    void SetJavaHandler(const std::string& className, const std::string& method, JavaCall fn);
    std::optional<std::string> CallJavaStatic(const std::string& className,
                                              const std::string& method,
                                              const std::vector<std::string>& args = {});

    // Back to defaults (tests).
    void Reset();

private:
    bool m_QuitRequested = false;
    std::map<std::string, JavaCall> m_JavaHandlers;
};

}  // namespace engine
