// The magnetic-track parser: CardSwipeData turns the raw tracks of a
// payment-card swipe into account, name and expiry; IdSwipeData turns the
// tracks of a driver-licence or identification card into its seventeen
// fields. Tracks come from outside (a keyboard-wedge reader, the PIN pad,
// stored batch lines): every position is read within the track's bounds.
#pragma once
#include <QString>

namespace nvx {

class CardSwipeData {
  public:
    void Clear();
    // Account, name and expiry from track 1 (format code 'A': name first;
    // any other: account first), then account and expiry from track 2,
    // which wins.
    void Parse();
    // "MM/YY" from the "YYMM" expiry, or "" when there is none.
    QString GetExpiry() const;
    QString GetName() const { return name; }
    QString GetTrackText() const { return track1 + track2 + track3; }

    QString account;
    QString name;
    QString expiry;  // YYMM as on the track
    QString track1;
    QString track2;
    QString track3;
};

class IdSwipeData {
  public:
    enum Field {
        Number,
        Expiry,
        Name,
        Address,
        City,
        State,
        PostalCode,
        Sex,
        Hair,
        Eyes,
        Height,
        Weight,
        BirthDate,
        LicenceClass,
        Track1,
        Track2,
        Track3,
        FieldCount
    };
    // Empties every field but the licence class.
    void Clear();
    void Parse();
    // "MM-DD-YYYY" from the YYYYMMDD birth date, or "".
    QString GetBirthDate() const;
    QString GetExpiry() const;
    QString GetName() const { return fields[Name]; }
    QString GetAddress() const { return fields[Address]; }
    QString GetPostalCode() const { return fields[PostalCode]; }

    QString fields[FieldCount];
};

}  // namespace nvx
