#include "project/ZelTrovikSettings.h"

#include "ui/MessageBox.h"

#include <functional>
#include <optional>

namespace N = ZtSettingNames;

namespace
{
const QString kSearchGroup = QStringLiteral("Search Tie Points Paramenters");
const QString kBundleGroup = QStringLiteral("Bundle adjustment parameters");
const QString kEmailGroup = QStringLiteral("Email parameters");

const QString kRecipientsPlaceholder = QStringLiteral("<insert recipient email address>");
const QString kSmtpPlaceholder = QStringLiteral("<insert SMTP server address>");
const QString kSubjectPlaceholder = QStringLiteral("<insert subject>");

bool IsNo(const QString& s)
{
    return s.compare(QStringLiteral("no"), Qt::CaseInsensitive) == 0;
}
} // namespace

CZelTrovikSettings::CZelTrovikSettings()
{
    DeclareProperties();
}

void CZelTrovikSettings::DeclareProperties()
{
    ClearGroups();
    ClearValues();
    ClearDescriptions();
    const QStringList noYes{QStringLiteral("no"), QStringLiteral("no"), QStringLiteral("yes")};

    AddProperty(kSearchGroup, N::TemplateSize, {QStringLiteral("64")},
                QStringLiteral("Should be less or equal than the half of search area size. Default value 64"));
    AddProperty(kSearchGroup, N::SearchAreaSize, {QStringLiteral("640")},
                QStringLiteral("Should be double or equal than template size. Default value 640"));
    AddProperty(kSearchGroup, N::TiePointSpacing, {QStringLiteral("250.0")},
                QStringLiteral("Default value 250.0 - Must be greater than 0.0"));
    AddProperty(kSearchGroup, N::CorrelationThreshold, {QStringLiteral("0.45")},
                QStringLiteral("Default value 0.45 - Included between 0.3 and 0.95"));
    AddProperty(kSearchGroup, N::InlierThreshold, {QStringLiteral("3.0")},
                QStringLiteral("Default value 3.0 - Must be greater than 0.0"));

    AddProperty(kBundleGroup, N::MinIterations, {QStringLiteral("10")},
                QStringLiteral("Must be higher than 3. Default value 10"));
    AddProperty(kBundleGroup, N::MaxIterations, {QStringLiteral("300")},
                QStringLiteral("Must be higher than 'Min number of iterations'. Default value 300"));
    AddProperty(kBundleGroup, N::ConvergenceThreshold, {QStringLiteral("1e-3")},
                QStringLiteral("Default value 1e-3"));
    AddProperty(kBundleGroup, N::Sigma0, {QStringLiteral("5.0")}, QStringLiteral("Default value 5.0"));
    AddProperty(kBundleGroup, N::ManualTiePointWeight, {QStringLiteral("1.25")},
                QStringLiteral("Must be equal or greater than 1.0 - Default value 1.25"));
    AddProperty(kBundleGroup, N::GcpWeight, {QStringLiteral("1.5")},
                QStringLiteral("Must be equal or greater than 1.0 - Default value 1.5"));
    AddProperty(kBundleGroup, N::ShowReport, noYes,
                QStringLiteral("Show report after bundle process. You have to associate .atout extension "
                               "to your default text viewer"));

    AddProperty(kEmailGroup, N::SendEmail, noYes,
                QStringLiteral("Send an alert email when the process is finished. All following mail data "
                               "must be inserted"));
    AddProperty(kEmailGroup, N::Recipients, {kRecipientsPlaceholder},
                QStringLiteral("Insert email addresses to send the process report. Separate multiple "
                               "address using comma"));
    AddProperty(kEmailGroup, N::SmtpServer, {kSmtpPlaceholder}, QStringLiteral("Insert SMTP server address"));
    AddProperty(kEmailGroup, N::EmailSubject, {kSubjectPlaceholder}, QStringLiteral("Complete with email subject"));
}

void CZelTrovikSettings::OnMissingFile()
{
    DeclareProperties();
}

int CZelTrovikSettings::Load(const QString& sPath)
{
    if (!CProcessSettings::Load(sPath))
        return 0;
    ReadTypedFields();
    return 1;
}

void CZelTrovikSettings::ReadTypedFields()
{
    const CZelTrovikSettings defaults;
    m_nTemplateSize = defaults.m_nTemplateSize;
    m_nSearchAreaSize = defaults.m_nSearchAreaSize;
    m_dCorrelationThreshold = defaults.m_dCorrelationThreshold;
    m_dTiePointSpacing = defaults.m_dTiePointSpacing;
    m_dInlierThreshold = defaults.m_dInlierThreshold;
    m_nMinIterations = defaults.m_nMinIterations;
    m_nMaxIterations = defaults.m_nMaxIterations;
    m_dConvergenceThreshold = defaults.m_dConvergenceThreshold;
    m_dSigma0 = defaults.m_dSigma0;
    m_dManualTiePointWeight = defaults.m_dManualTiePointWeight;
    m_dGcpWeight = defaults.m_dGcpWeight;
    m_bShowReport = 1;
    m_bSendEmail = 0;
    m_strRecipients.clear();
    m_strSmtpServer.clear();
    m_strEmailSubject.clear();

    auto value = [this](const QString& sName) -> std::optional<QString> {
        if (Values(sName).isEmpty())
            return std::nullopt;
        return Value(sName);
    };
    auto readInt = [&](const QString& sName, int& n) {
        if (const auto s = value(sName))
            n = SettingsAtoi(*s);
    };
    auto readDouble = [&](const QString& sName, double& d) {
        if (const auto s = value(sName))
            d = SettingsAtof(*s);
    };
    auto readSwitch = [&](const QString& sName, int& b) {
        if (const auto s = value(sName))
            b = IsNo(*s) ? 0 : 1;
    };
    auto readText = [&](const QString& sName, QString& s) {
        if (const auto v = value(sName))
            s = *v;
    };
    readInt(N::TemplateSize, m_nTemplateSize);
    readInt(N::SearchAreaSize, m_nSearchAreaSize);
    readDouble(N::CorrelationThreshold, m_dCorrelationThreshold);
    readDouble(N::TiePointSpacing, m_dTiePointSpacing);
    readDouble(N::InlierThreshold, m_dInlierThreshold);
    readInt(N::MinIterations, m_nMinIterations);
    readInt(N::MaxIterations, m_nMaxIterations);
    readDouble(N::ConvergenceThreshold, m_dConvergenceThreshold);
    readDouble(N::Sigma0, m_dSigma0);
    readDouble(N::ManualTiePointWeight, m_dManualTiePointWeight);
    readDouble(N::GcpWeight, m_dGcpWeight);
    readSwitch(N::ShowReport, m_bShowReport);
    readSwitch(N::SendEmail, m_bSendEmail);
    readText(N::Recipients, m_strRecipients);
    readText(N::SmtpServer, m_strSmtpServer);
    readText(N::EmailSubject, m_strEmailSubject);
}

int CZelTrovikSettings::Validate() const
{
    // A property the checks read that is missing from the value map fails without a message,
    // whichever check would have come first.
    for (const QString* pName :
         {&N::TemplateSize, &N::SearchAreaSize, &N::CorrelationThreshold, &N::TiePointSpacing, &N::InlierThreshold,
          &N::MinIterations, &N::MaxIterations, &N::ConvergenceThreshold, &N::Sigma0, &N::ManualTiePointWeight,
          &N::GcpWeight, &N::SendEmail, &N::Recipients, &N::SmtpServer, &N::EmailSubject})
        if (!HasValues(*pName))
            return 0;
    auto integer = [&](const QString& sName) { return SettingsAtoi(Value(sName)); };
    auto real = [&](const QString& sName) { return SettingsAtof(Value(sName)); };
    auto isPlaceholder = [&](const QString& sName, const QString& sPlaceholder) {
        return Value(sName).compare(sPlaceholder, Qt::CaseInsensitive) == 0;
    };
    auto sendsEmail = [&] { return Value(N::SendEmail).compare(QStringLiteral("yes"), Qt::CaseInsensitive) == 0; };

    struct SCheck
    {
        std::function<bool()> failed;
        const char* pMessage;
    };
    const SCheck checks[] = {
        {[&] { return integer(N::TemplateSize) <= 0; },
         "Template size value must be between 1 and half of search area size"},
        {[&] { return integer(N::SearchAreaSize) <= integer(N::TemplateSize); },
         "Search area size value must be greater than template size"},
        {[&] {
             const double d = real(N::CorrelationThreshold);
             return d < 0.3 || d > 0.95;
         },
         "Cross correlation coefficient must be included between 0.3 and 0.95"},
        {[&] { return real(N::TiePointSpacing) <= 0.0; }, "Tie Points spacing must be greater than 0"},
        {[&] { return real(N::InlierThreshold) <= 0.0; }, "Inlier threshold must be greater than 0"},
        {[&] { return integer(N::MinIterations) < 1; }, "Min number of iterations must be greater than 0"},
        {[&] { return integer(N::MaxIterations) < integer(N::MinIterations); },
         "Max number of iterations must be greater than 'Min number of iterations'"},
        {[&] { return real(N::ConvergenceThreshold) <= 0.0; }, "Convergence threshold must be greater than 0.0"},
        {[&] { return real(N::Sigma0) <= 0.0; }, "Std-dev of unit weight must be greater than 0.0"},
        {[&] { return real(N::ManualTiePointWeight) < 1.0; },
         "Manual Tie Points weight must be equal or greater than 1.0"},
        {[&] { return real(N::GcpWeight) < 1.0; }, "Ground Control Points weight must be equal or greater than 1.0"},
        {[&] { return sendsEmail() && isPlaceholder(N::Recipients, kRecipientsPlaceholder); },
         "Insert at least a email recipient address!"},
        {[&] { return sendsEmail() && isPlaceholder(N::SmtpServer, kSmtpPlaceholder); }, "Insert the SMTP server!"},
        {[&] { return sendsEmail() && isPlaceholder(N::EmailSubject, kSubjectPlaceholder); },
         "Insert the email subject!"},
    };
    for (const SCheck& check : checks)
    {
        if (check.failed())
        {
            UiMessageBox(QString::fromLatin1(check.pMessage), EMsgButtons::Ok, EMsgIcon::Information);
            return 0;
        }
    }
    return 1;
}

CZelTrovikSettings& CZelTrovikSettings::Assign(const CProcessSettings& other)
{
    Copy(other);
    return *this;
}
