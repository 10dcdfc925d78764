// The values that the shared slots carry and the modules branch on, named
// once here as the slots are named in slots.h: the module operations (slot
// 25), the payment kind (slot 28, also read as the link), the transaction
// type (slot 32), the industry class (slot 196) and the kind of exchange
// asked of the link (slot 295). A module says
// `case ModuleOp::ApprovalCheck:` or `ProcFetchNum(IndustryClass) ==
// Industry::Hotel`, never the bare number.
//
// Each family is an unnamed enumeration inside its own namespace, so the
// names stay scoped (`Payment::Check`) and still compare with and switch on
// the plain numbers that ProcFetchNum returns.
#pragma once

#include <cstdint>

namespace nvx {

// The module operations, in the order of their numbers. Each name is the
// text that the message file gives the operation (message 900 + number,
// which the dispatcher writes to the engine log for every call), spelled as
// one word; an operation the file names only by its number keeps the
// number in its name.
#define NVX_MODULE_OPERATIONS(X)  \
    X(BuildHostMessage, 1)        \
    X(ApprovalCheck, 2)           \
    X(AnswerText, 3)              \
    X(TrainingAnswer, 4)          \
    X(SettlementStart, 5)         \
    X(TransactionChecks, 6)       \
    X(CardTypeCheck, 7)           \
    X(Operation8, 8)              \
    X(NextMessageBody, 9)         \
    X(EntryMethod, 10)            \
    X(Operation11, 11)            \
    X(Operation12, 12)            \
    X(CounterLayout, 13)          \
    X(StatusConversion, 14)       \
    X(BatchOperation, 15)         \
    X(ReceiptAmount, 16)          \
    X(Operation17, 17)            \
    X(SettlementRecord, 18)       \
    X(SettlementBlockEnd, 19)     \
    X(ReversalDecision, 20)       \
    X(AfterHostExchange, 21)      \
    X(HostReport, 22)             \
    X(FramingChoice, 23)          \
    X(Operation24, 24)            \
    X(ExchangeStep25, 25)         \
    X(ExchangeStep26, 26)         \
    X(FollowUpAfterAnswer, 27)    \
    X(ResentMessageAnswer, 28)    \
    X(RetryRequest, 29)           \
    X(Operation30, 30)            \
    X(ExchangePreparation, 31)    \
    X(SettlementProgramStart, 32) \
    X(SettlementStep, 33)         \
    X(ResponseHandling, 34)       \
    X(BatchFileLetter, 35)        \
    X(LinkParameters, 36)         \
    X(ModuleReceipt, 37)          \
    X(SettlementTotals, 38)       \
    X(ParameterDownload, 39)      \
    X(PinPadCardEntry, 40)        \
    X(BatchTransmitFile, 41)      \
    X(BatchTransmitPass, 42)      \
    X(LocalDecision, 43)          \
    X(ExchangePreparation44, 44)  \
    X(ExchangeStep45, 45)

namespace ModuleOp {
#define NVX_MODULE_OPERATION_ENUMERATOR(name, number) name = number,
enum : int32_t { NVX_MODULE_OPERATIONS(NVX_MODULE_OPERATION_ENUMERATOR) };
#undef NVX_MODULE_OPERATION_ENUMERATOR
inline constexpr int32_t First = BuildHostMessage;
inline constexpr int32_t Last = ExchangeStep45;
}  // namespace ModuleOp

// The payment kind of the transaction (slot 28 `PaymentType`), which the
// form routine sets from the first letter of the code's menu heading: "C"
// credit, "D" debit, "G" check, "E" the benefit cards (the card lookup names
// them "EBT"), "X" with "K" the two-pass form; 0 for any other heading.
namespace Payment {
enum : int32_t { None = 0, Credit = 1, Debit = 2, Check = 3, Ebt = 4, TwoPassForm = 5 };
}  // namespace Payment

// Slot 28 read under its link name (`LinkMode`). Several modules call 3 the
// TCP-style link and 1 the dial or serial side, and send PIN data on 2; the
// slot holds the payment kind all the same, so these are the check, credit
// and debit kinds under the names those modules give them.
namespace LinkKind {
enum : int32_t { Dial = Payment::Credit, Debit = Payment::Debit, Tcp = Payment::Check };
}  // namespace LinkKind

// The kind of exchange asked of the link (slot 295 `LinkExitCode`, the
// session's `ComReq`). The module or program that queues the send program
// sets it; the send program picks the numbers, the framing and the port by
// it, and every session step reads it. The session writes back GivenUp
// when it gave the exchange up, Unconfirmed when a message the host may
// hold was never acknowledged, and None after CloseSession.
namespace LinkRequest {
enum : int32_t {
    None = 0,            // nothing asked: the record goes as it stands
    DirectFramed = 1,    // the further port, framed without header or status; the wait polls
    DirectUnframed = 2,  // the further port, as it stands; each time-out sends it again
    Unconfirmed = 3,     // written back: the message went out, the host refused a block
                         // and no acknowledgement came; the host may hold the message
    AwaitCall = 4,       // the modem answers a call; goes in training too; an empty
                         // message wakes the other side with ENQ, three times at most
    Probe = 5,           // the send program's probe: the wait never waits, nothing is redialled
    Resend = 6,          // a stored message sent again; its answer may be long in coming
    UnframedLine = 7,    // a line the module made, ended by CR; with no message a call is awaited
    FileTransfer = 8,    // YMODEM blocks over the second number
    GivenUp = 9,         // written back: the exchange was given up or cancelled
    CloseAfter = 10,     // the line is not kept open after the exchange
    CloseOnly = 11,      // the send program's close of a kept line: no message
    AckedBlock = 13,     // a block the module framed, whole once acknowledged; never redialled
    CloseSession = 15,   // no exchange: the kept line ends and the answer fields stay
    SendAsIs = 16,       // the record again as it stands, with the last link parameters
    NewMessage = 17,     // a message the exchange assembled, framed by the send program
    SendAsIsWithParameters = 19,  // the record as it stands, after the module's link
                                  // parameters; the host may hold the line ("TIMEOUT")
};
}  // namespace LinkRequest

// The transaction type (slot 32 `TxnType`): the first n from 1 to 8 whose
// message 320 + n lists the request code, 0 when none does. The message
// file is the definition; the names say what the codes of each list have in
// common (the form files name C1 "Sale", C2 "Void", C3 "Return", C4
// "Pre-Authorization", C5 "Force"). Types 2 and 3 group codes that share no
// named meaning, so they are named after the first code of their list.
namespace TxnKind {
enum : int32_t {
    None = 0,
    Sale = 1,          // C1 C4 C6 D1 DA DB DF G1 E1 Db
    C7Group = 2,       // C7 C8 C0 CH
    GAGroup = 3,       // GA GO CN
    Return = 4,        // C3 D3 CR DR
    VoidOrForce = 5,   // C2 C5 CS D2 CP CZ TS
    Command = 6,       // the status, report and settlement commands (ST SX ...)
    AmountChange = 7,  // CX CI CG: lowers or raises an earlier authorization
    Completion = 8,    // CO CE CF CV CW TU
};
}  // namespace TxnKind

// The industry class (slot 196 `IndustryClass`), which the settings reader
// derives from the first letter of the merchant's industry type; the names
// are those the setup gives the letters.
namespace Industry {
enum : int32_t {
    Unset = 0,           // no merchant's setup read yet
    Retail = 1,          // R, N, E, Q, the digits but 1 and any other letter
    MailOrder = 2,       // D, M, P (mail order), W (web)
    Restaurant = 3,      // F food, B bar
    Cruise = 4,          // I
    Hotel = 5,           // H hotel, S sundries
    AutoRental = 6,      // A
    Travel = 7,          // T
    Airline = 8,         // L
    Gas = 9,             // G
    MexicoRetail = 10,   // 1
    Utilities = 11,      // U
    Communication = 12,  // C
    FuelPump = 13,       // X, the automated fuel pump
};
}  // namespace Industry

}  // namespace nvx
