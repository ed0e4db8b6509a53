#pragma once
// `brio gameserver`: runs the development game server (net/DevGameServer.h) until
// Ctrl-C.
//
//   brio gameserver [--port N] [--bind ADDRESS] [--fault NAME | --hold-replies |
//                   --close-mid-packet | --bad-length | --trickle | --reset]
//                   [--settings FILE] [--set NAME=VALUE]...
//
// Listens on 127.0.0.1 port 7777 by default. The fault flags make the server
// misbehave for client testing. --settings and --set fill the engine settings
// first (the packet byte maps "net.SendByteMap" and "net.RecvByteMap").
// `argv[0]` is the command's own name; the flags follow. Returns 0 after Ctrl-C,
// 1 when the server cannot listen, 2 on bad flags.

namespace app {

int RunGameServerCommand(int argc, char** argv);

}  // namespace app
