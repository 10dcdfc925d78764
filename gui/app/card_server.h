// The remote card server: in remote mode every engine request goes to the
// card server through files in a shared spool directory. The request file
// (named for the station) holds the three mode options, the merchant in
// multi-merchant mode, the request and the end line; the server takes the
// file away and writes an answer file beside it.
//
// Request files hold card data: they are created readable and writable by
// their owner only. Both waits run on the platform clock, which tests set.
//
// In local mode the engine may use a card server of its own; when that
// server is to run on this machine, the program starts it and stops it at
// exit, always as a program with its arguments, never through a command
// interpreter.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>

namespace nvx {

// Result of every failed exchange.
constexpr int kSpoolExchangeFailed = 1053;
// Seconds the server has to take the request, and to answer it.
constexpr int kSpoolTakeSeconds = 120;
constexpr int kSpoolAnswerSeconds = 300;
// Milliseconds between two looks at the spool directory.
constexpr int kSpoolPollMs = 100;

struct SpoolExchange {
    // Ends with "/" once an exchange ran (the caller's setting is kept so).
    QString spoolDir;
    int station = 0;
    int debug = 0;
    int training = 0;
    int offline = 0;
    bool multiMerchant = false;
    QString merchant;
    // Line-item request lines that go after the request.
    QStringList lineItems;
    // The status line of the main frame.
    std::function<void(const QString&)> status;
};

// The three spool file names of a station, in the spool directory.
QString SpoolRequestFile(const QString& spoolDir, int station);
QString SpoolTempFile(const QString& spoolDir, int station);
QString SpoolAnswerFile(const QString& spoolDir, int station);

// The answer value of an answer line: its first quoted value, or its third
// when the first begins with a digit.
QString SpoolAnswerValue(const QString& line);

// One exchange: 0 with the answer, or kSpoolExchangeFailed (the reason has
// been shown; a time-out also sets the answer to its own text). With batch
// the request holds several lines, each ending with "\n", and the answer
// gets one line per request line in the same order.
int ExchangeSpoolFiles(SpoolExchange& exchange, const QString& request, QString& answer,
                       bool batch);

// The card server's address of the properties file under the working
// directory ("Vasko/vasko.properties", key VaskoIP of section Engine),
// trimmed and in lower case; empty when not set.
QString ReadCardServerAddress(const QString& workDir);

// Starts the server program (workDir/Vasko/vasko, argument "start") when
// the address names this machine; true when it was started.
bool StartCardServer(const QString& workDir);
// Stops it (argument "stop"); false when the program could not be run.
bool StopCardServer(const QString& workDir);

}  // namespace nvx
