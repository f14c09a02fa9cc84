#pragma once

// The program's processing settings: sixteen properties in three groups, each mirrored in a
// typed field that the tie-point search, the adjustment, the alert e-mail and the measuring
// dialog read.

#include "project/ProcessSettings.h"

#include <array>
#include <functional>

/// The property names, as stored in settings.ini and shown in the editor.
namespace ZtSettingNames
{
inline const QString TemplateSize = QStringLiteral("Template size");
inline const QString SearchAreaSize = QStringLiteral("Search area size");
inline const QString TiePointSpacing = QStringLiteral("Tie Points spacing (m)");
inline const QString CorrelationThreshold = QStringLiteral("Cross correlation coefficient");
inline const QString InlierThreshold = QStringLiteral("Inlier threshold (pixel)");
inline const QString MinIterations = QStringLiteral("Min number of iterations");
inline const QString MaxIterations = QStringLiteral("Max number of iterations");
inline const QString ConvergenceThreshold = QStringLiteral("Convergence threshold");
inline const QString Sigma0 = QStringLiteral("Std-dev of unit weight (pix)");
inline const QString ManualTiePointWeight = QStringLiteral("Manual Tie Points weight");
inline const QString GcpWeight = QStringLiteral("Ground Control Points weight");
inline const QString ShowReport = QStringLiteral("Show bundle report");
inline const QString SendEmail = QStringLiteral("Send alert email");
inline const QString Recipients = QStringLiteral("Recipients Addresses");
inline const QString SmtpServer = QStringLiteral("SMTP server");
inline const QString EmailSubject = QStringLiteral("Email Subject");
} // namespace ZtSettingNames

/// The constructor declares the properties with their defaults; the typed fields change only
/// on Load. A settings file that does not exist gives the default properties, and the typed
/// fields read from them (the report and the e-mail then off), never the settings of an
/// earlier project.
class CZelTrovikSettings : public CProcessSettings
{
public:
    CZelTrovikSettings();

    /// The base load, then the typed fields from the value map: defaults first, then every
    /// property with a value parsed (integers as atoi, doubles as atof; the two switches are 1
    /// unless the value is "no" in any case; the texts copied). A declared property the file
    /// lacks is added to its group with its default first.
    int Load(const QString& sPath) override;

    /// Checks the values in a fixed order and shows the first failure's message (information
    /// icon); a property missing from the value map fails without a message.
    int Validate() const override;

    /// Element 0 of a property's value array, as a rule reads it.
    using CValueOf = std::function<QString(const QString&)>;

    /// Copies the groups, values and descriptions of `other` (not the typed fields).
    virtual CZelTrovikSettings& Assign(const CProcessSettings& other);

    int m_nTemplateSize = 64;
    int m_nSearchAreaSize = 640;
    double m_dCorrelationThreshold = 0.45;
    double m_dTiePointSpacing = 250.0;    //!< metres on the ground
    double m_dInlierThreshold = 3.0;      //!< pixels
    int m_nMinIterations = 10;
    int m_nMaxIterations = 300;
    double m_dConvergenceThreshold = 0.001;
    double m_dSigma0 = 5.0;               //!< pixels
    double m_dManualTiePointWeight = 1.25;
    double m_dGcpWeight = 1.5;
    int m_bShowReport = 1;
    int m_bSendEmail = 0;
    QString m_strRecipients;              //!< comma-separated addresses
    QString m_strSmtpServer;
    QString m_strEmailSubject;

protected:
    void OnMissingFile() override;

private:
    /// One rule of Validate: the test that fails, its message and the properties it compares.
    struct SRule
    {
        bool (*failed)(const CValueOf&);
        const char* pMessage;
        std::array<const QString*, 2> names;
    };
    static const SRule kRules[];
    static const SRule* FirstFailedRule(const CValueOf& value);

    void DeclareProperties();
    /// A declared property the loaded file lacks is added to its group with its default (logged),
    /// so that the value the program then uses is shown by the editor and saved.
    void AddMissingProperties(const QString& sPath);
    /// Holds a loaded file to Validate's rules without asking: every value a rule refuses
    /// takes its default, logged (a template larger than the search area would stop the search).
    void TakeDefaultsForRefusedValues(const QString& sPath);
    void ReadTypedFields();
};
