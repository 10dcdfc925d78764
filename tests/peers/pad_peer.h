// An X.25 packet assembler/disassembler as the far end of a call: it wakes
// on a carriage return with its banner, takes the network address of the
// host followed by CR, and either connects the call (a banner line, then the
// host's ENQ and the host itself) or clears it with a refusal.
#pragma once
#include <functional>
#include <mutex>
#include <string>

namespace peers {

class PadPeer {
public:
    using Host = std::function<std::string(const std::string&)>;
    PadPeer(std::string address, Host host) : address_(std::move(address)), host_(std::move(host)) {}
    // The banner line the PAD shows (must name the network).
    void SetBanner(const std::string& banner) { banner_ = banner; }
    std::string Feed(const std::string& bytes);
    std::string CalledAddress();
    bool Connected();

private:
    std::mutex mu_;
    std::string address_;
    Host host_;
    std::string banner_ = "DATAPAC: 3101 0047";
    int state_ = 0;  // 0 asleep, 1 reading the address, 2 in a call, 3 cleared
    std::string line_, called_;
};

}  // namespace peers
