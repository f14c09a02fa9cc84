#pragma once

// A splitter of delimited text into numbered fields: runs of spaces make one boundary and
// leading spaces are skipped, while every other separator ends a field each time it occurs, so
// two separators in a row give an empty field.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>
#include <vector>

/// One field's text with the C library's conversions (atoi, atol, atof in the C locale: a text
/// that does not start with a number gives 0, trailing characters are ignored).
class CParseField
{
public:
    CParseField() = default;
    explicit CParseField(const QString& sText) : m_strText(sText) {}
    CParseField(const CParseField& other) = default;
    virtual ~CParseField() = default;

    virtual int AsInt() const;
    virtual long AsLong() const;
    virtual double AsDouble() const;
    /// The text as UTF-8, zero-terminated, owned by the field and valid until it changes.
    virtual const char* AsString() const;
    virtual CParseField& operator=(const CParseField& other);
    virtual CParseField& operator=(const QString& sText);
    virtual CParseField& operator=(const char* pszText);

    const QString& Text() const { return m_strText; }

private:
    QString m_strText;
    mutable QByteArray m_baUtf8;   //!< what AsString hands out
};

/// Holds at most one text (a file or a text given to Parse) until Reset; fields are numbered
/// from 1. All failures are a FALSE result; nothing is shown.
class CParseIt
{
public:
    CParseIt() = default;
    CParseIt(const CParseIt&) = delete;
    CParseIt& operator=(const CParseIt&) = delete;
    virtual ~CParseIt() = default;

    /// Largest separator set; longer sets keep their first characters.
    static constexpr int kMaxSeparators = 9;
    /// Largest file ReadFile loads.
    static constexpr qint64 kMaxFileBytes = qint64(512) * 1024 * 1024;

    virtual bool IsSeparator(QChar c) const;
    /// Loads the whole file (opened read-only) when no text is held. The bytes up to the first
    /// zero byte are the text, read as UTF-8 (a byte-order mark dropped) unless they are not
    /// valid UTF-8, then as Latin-1. TRUE when at least one byte was read; an empty file gives
    /// FALSE and is held as an empty text. FALSE for a missing, unreadable or too large file.
    virtual bool ReadFile(const QString& sPath);
    /// Frees the text and the fields; separators back to ",".
    virtual void Reset();
    /// Sets the separators (also when it then fails), then ReadFile and, when that succeeded,
    /// Parse(); the result of the last step done.
    virtual bool ParseFile(const QString& sPath, const QString& sSeparators);
    virtual int GetFieldCount() const { return m_nFields; }
    virtual QString GetSeparators() const { return m_strSeparators; }
    virtual void SetSeparators(const QString& sSeparators);
    /// FALSE at once when a text is held; else sets the separators, holds a copy of sText and
    /// splits it.
    virtual bool Parse(const QString& sText, const QString& sSeparators);
    /// Splits the held text into fields; FALSE when none is held.
    virtual bool Parse();
    /// A copy of field n; an empty field when n is out of range.
    virtual CParseField GetField(int n) const;
    /// Field n converted; FALSE, the value untouched, when n is out of 1..GetFieldCount().
    virtual bool GetField(int n, long& nValue) const;
    virtual bool GetField(int n, int& nValue) const;
    virtual bool GetField(int n, double& dValue) const;
    /// Field n's UTF-8 text into a buffer of nSize bytes, cut to nSize - 1 bytes (never inside a
    /// character) and zero-terminated. FALSE, the buffer untouched, when n is out of range or
    /// nSize is 0.
    virtual bool GetField(int n, char* pBuffer, std::size_t nSize) const;
    /// Field n's text; emptied when n is out of range.
    virtual bool GetField(int n, QString& sValue) const;
    /// The held text (empty when none), for callers that need to know where a field stood.
    const QString& HeldText() const { return m_strBuffer; }

private:
    const CParseField* Field(int n) const;

    int m_nFields = 0;
    QString m_strSeparators = QStringLiteral(",");
    std::vector<std::unique_ptr<CParseField>> m_fields;   //!< index i holds field i + 1
    QString m_strBuffer;
    bool m_bHasBuffer = false;
};
