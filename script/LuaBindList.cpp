// The one list of Lua exposures. Each folder's glue (script/bind/<folder>/) defines
// the functions named here; adding one is a line in each of the two lists below.
#include "script/LuaBindList.h"

namespace brio::lua {

void BindEngine();
void BindScriptHost();
void BindUtilReflection();
// engine/ and engine/audio/
void BindCamera();
void BindAudioClip();
void BindAudioSource();
// shell/
void BindGlobalManager();
void BindScenesManager();
void BindScriptThread();
void BindAudioManager();
// devaids/
void BindLogTool();
void BindCMDTool();
// storage/
void BindFileUnit();
void BindFileUtil();
void BindMD5Tool();
void BindDESCrypto();
void BindZIPTool();
// data/
void BindXMLUtils();
void BindXMLParser();
void BindCSVParser();
void BindLocalData();
// net/
void BindBufferWriter();
void BindMemoryStreams();
void BindTCPPackets();
void BindTCPClientWorker();
void BindIPTool();
void BindEventServers();
void BindTimeManager();
void BindNetManager();
void BindNetworkHelper();
// platform/
void BindYoMobManager();
void BindPlatformManager();
// update/
void BindVersionInfo2();
void BindHTTPTool();
void BindServerURLManager();
void BindVersionManager2();
void BindVersionSignature();
// ui/
void BindLocalization();
void BindAtlases();
// resources/
void BindAssetBundles();
void BindResourcesManager();
void BindNodePool();
// ui/
void BindUILayer();
void BindUIAnimation();
// ui/: windows and panels
void BindUIWindows();
void BindUIPanels();

void RegisterBindings() {
    static bool done = false;
    if (done) return;
    done = true;
    BindEngine();
    BindCamera();
    BindAudioClip();
    BindAudioSource();
    BindGlobalManager();
    BindScenesManager();
    BindScriptThread();
    BindAudioManager();
    BindLogTool();
    BindCMDTool();
    BindFileUnit();
    BindFileUtil();
    BindMD5Tool();
    BindDESCrypto();
    BindZIPTool();
    BindXMLUtils();
    BindXMLParser();
    BindCSVParser();
    BindLocalData();
    BindBufferWriter();
    BindMemoryStreams();
    BindTCPPackets();
    BindTCPClientWorker();
    BindIPTool();
    BindEventServers();
    BindTimeManager();
    BindNetManager();
    BindNetworkHelper();
    BindYoMobManager();
    BindPlatformManager();
    BindVersionInfo2();
    BindHTTPTool();
    BindServerURLManager();
    BindVersionManager2();
    BindVersionSignature();
    BindLocalization();
    BindAtlases();
    BindAssetBundles();
    BindResourcesManager();
    BindNodePool();
    BindUILayer();
    BindUIAnimation();
    BindUIWindows();
    BindUIPanels();
    BindScriptHost();
    BindUtilReflection();  // last: it joins the UI layer's Util when that is registered
}

}  // namespace brio::lua
