// The technician's look at a request before it goes to the engine (the
// show-request switch -GX): a copy with the card's secrets covered, shown
// in the request box; Cancel keeps the request from the engine.
#pragma once
#include <QString>

class QWidget;

namespace nvx {

// The request with every card number but its last four digits, every
// track and every PIN block covered by '*'. Works on any request line of
// quoted fields, without knowing its form.
QString MaskCardData(const QString& request);
// true when the request may go: the switch is off, or the technician took
// the box with OK.
bool ShowRequestBeforeSending(const QString& request, QWidget* parent);

}  // namespace nvx
