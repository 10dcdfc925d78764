// The socket client of the remote card server: it connects, sends request
// texts and reads the server's answer lines, "HOST:" (the host's answer),
// "ERROR:" (an error text) and "STATUS:" (progress shown to the user).
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

class VaskoSocket {
  public:
    // m_Status values.
    static constexpr int32_t kUnknown = 25;
    static constexpr int32_t kReceiving = 26;
    static constexpr int32_t kConnected = 27;
    static constexpr int32_t kClosed = 28;
    // The separator that ends each status kept in StatusHistory.
    static constexpr char kHistorySeparator = static_cast<char>(0xA6);

    VaskoSocket(const std::string& host, int32_t port);
    virtual ~VaskoSocket();
    VaskoSocket(const VaskoSocket&) = delete;
    VaskoSocket& operator=(const VaskoSocket&) = delete;

    int32_t Connect();
    int32_t Send(const std::string& text);
    int32_t Receive();
    int32_t ResponseReceived() const { return m_ResponseReceived; }
    int32_t GetResponse(std::string& text) const;
    int32_t GetError(std::string& text) const;
    int32_t Close();

    int32_t Status() const { return m_Status; }
    int32_t Socket() const { return sock; }
    int32_t Instance() const { return instance; }
    const std::string& History() const { return StatusHistory; }

    // Takes bytes as they were received: whole lines are read at once,
    // the rest waits for its line end.
    void Feed(const std::string& bytes);
    // Reads one answer text, as the server ends it with a line end.
    void ParseReceived(const std::string& text);

  private:
    void HandleStatus(const std::string& status);
    void TakeLines(bool flush);

    int32_t sock = 0;
    bool open = false;
    int32_t m_Status = kUnknown;
    int32_t m_ResponseReceived = 0;
    int32_t ErrorReceived = 0;
    int32_t Port = 0;
    std::string Host;
    std::string ErrorText;
    std::string ResponseText;
    std::string StatusHistory;
    std::string pending;  // received bytes not yet ended by a line end
    int32_t instance = 0;
};

// The integer at the start of a text: leading blanks skipped, digits up to
// the first non-digit, 0 when there are none.
int32_t LeadingNumber(const std::string& text);

}  // namespace nvx
