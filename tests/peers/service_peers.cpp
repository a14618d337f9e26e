// service_peers [--port=N] [--mediation=house|adkite|lumen] [--kite-creative=NAME]: serves
// every fake server on 127.0.0.1, prints the settings that point `bowling` at
// them, then one JSON line per request. With --mediation the mediation
// configuration sends every ad request to that one network (else it picks
// among them by weight); --kite-creative chooses AdKite's ad (see KitePeer).
#include <csignal>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>

#include "platform/foundation/settings.h"
#include "tests/peers/rotor_peer.h"
#include "tests/peers/service_peer_host.h"

int main(int argc, char** argv) {
  platform::Settings& settings = platform::Settings::shared();
  static constexpr const char* kUsage =
      "usage: service_peers [--port=FIRST_PORT] [--mediation=house|adkite|lumen] [--kite-creative=NAME|hostile/NAME]\n";
  for (const std::string& arg : settings.parseCommandLine(argc, argv)) {
    std::fprintf(stderr, "service_peers: unknown argument %s\n%s", arg.c_str(), kUsage);
    return 2;
  }
  const std::string mediation = settings.get(peers::RotorPeer::kMediationSetting, "");
  if (!mediation.empty() && !peers::RotorPeer::soleNetworkBody(mediation)) {
    std::fprintf(stderr, "service_peers: unknown mediation %s\n%s", mediation.c_str(), kUsage);
    return 2;
  }
  // Block the stop signals before any thread starts, so that only sigwait sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  static std::mutex outMu;
  auto print = [](const std::string& line) {
    std::lock_guard<std::mutex> lock(outMu);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  };
  try {
    // The mediation peer reads its network from the settings.
    peers::ServicePeerHost host(peers::makeServicePeers(), print, static_cast<int>(settings.getInt("port", 0)));
    std::string command = "build/app/bowling";
    for (const auto& s : host.served()) print("# " + s.name + " at " + s.baseURL);
    for (const auto& [key, value] : host.settings()) {
      print("--" + key + "=" + value);
      command += " --" + key + "=" + value;
    }
    print("# " + command);
    print("# ready; Ctrl-C stops");
    int sig = 0;
    sigwait(&stopSignals, &sig);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "service_peers: %s\n", e.what());
    return 1;
  }
  return 0;
}
