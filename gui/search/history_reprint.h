// The reprint of a settled transaction found by the history search: the
// record is read again from its month file at its position, its scrambled
// account and expiry turned back, the engine asked for the stored reply
// ("UI","23"), and a found-transaction record filled for the main window's
// receipt printing (which prints the card number masked).
#pragma once
#include <QString>

#include "forms/card_records.h"
#include "search/batch_search.h"

namespace nvx {

class FormInfo;
class SearchHost;

// Reads the record at position of path into record (its label values, the
// clear account under the account label, the stored date, time and key,
// the swipe data, the card classification and the stored reply); false
// when the record cannot be read again (what the row gave stays).
bool LoadHistoryRecord(const QString& path, qint64 position, const FormInfo& form, const SearchCriteria& tags,
                       SearchHost* host, BatchRecord& record);

// The receipt of a stored transaction, whichever search found it: the
// header of the main window's last transaction, the stored date, reference
// and batch, approval code and reply, card name and a swiped holder's name,
// the first and second criteria as free lines unless they hold the account
// or the expiry (those have lines of their own), the account with only its
// last four digits and the expiry as its length in "*" - the same as the
// first receipt of the sale.
void FillReprintReceipt(const BatchRecord& record, const FormInfo* form, const SearchCriteria& tags,
                        const FoundTransaction& last, int paymentType, bool training, const QString& transactionName,
                        FoundTransaction& found);

// Fills found from record for the receipt; false (found left reset) when the
// main window has no last transaction to take the receipt header from.
bool FillHistoryReceipt(const BatchRecord& record, const FormInfo& form, const SearchCriteria& tags,
                        SearchHost* host, int paymentType, bool training, FoundTransaction& found);

}  // namespace nvx
