/*
 * Settings are held as text in the base class's groups and value map, and the typed fields are
 * parsed from that text on Load. One rule table serves two callers: Validate stops at the first
 * broken rule and shows its message, while Load replaces refused values by defaults and logs them.
 * Load depends on its order: base load, missing properties, refused values, then typed fields. The
 * repair steps take their defaults from a freshly constructed instance, so DeclareProperties is
 * where property defaults are set.
 */
#include "project/ZelTrovikSettings.h"

#include "project/LogMessage.h"

#include "ui/MessageBox.h"

#include <iterator>
#include <optional>
#include <vector>

namespace N = ZtSettingNames;

namespace
{
const QString kSearchGroup = QStringLiteral("Search Tie Points Paramenters");
const QString kBundleGroup = QStringLiteral("Bundle adjustment parameters");
const QString kEmailGroup = QStringLiteral("Email parameters");

// Each placeholder is both the declared default and the text the e-mail rules look for; sharing
// the constant keeps the two equal.
const QString kRecipientsPlaceholder = QStringLiteral("<insert recipient email address>");
const QString kSmtpPlaceholder = QStringLiteral("<insert SMTP server address>");
const QString kSubjectPlaceholder = QStringLiteral("<insert subject>");

bool IsNo(const QString& s)
{
    return s.compare(QStringLiteral("no"), Qt::CaseInsensitive) == 0;
}

bool IsPlaceholder(const QString& sValue, const QString& sPlaceholder)
{
    return sValue.compare(sPlaceholder, Qt::CaseInsensitive) == 0;
}

bool SendsEmail(const CZelTrovikSettings::CValueOf& v)
{
    return v(N::SendEmail).compare(QStringLiteral("yes"), Qt::CaseInsensitive) == 0;
}

// Rules parse with the same functions as ReadTypedFields, so they judge the number the program
// would use. Text without a leading number gives 0, which the template size rule refuses.
int Integer(const CZelTrovikSettings::CValueOf& v, const QString& sName)
{
    return SettingsAtoi(v(sName));
}

double Real(const CZelTrovikSettings::CValueOf& v, const QString& sName)
{
    return SettingsAtof(v(sName));
}
} // namespace

using CValueOf = CZelTrovikSettings::CValueOf;

// The rules of the editor, in the order it checks them; a loaded file is held to the same ones.
const CZelTrovikSettings::SRule CZelTrovikSettings::kRules[] = {
    {[](const CValueOf& v) { return Integer(v, N::TemplateSize) <= 0; },
     "Template size value must be between 1 and half of search area size", {&N::TemplateSize, nullptr}},
    {[](const CValueOf& v) { return Integer(v, N::SearchAreaSize) <= Integer(v, N::TemplateSize); },
     "Search area size value must be greater than template size", {&N::TemplateSize, &N::SearchAreaSize}},
    {[](const CValueOf& v) {
         // The bounds themselves pass: 0.3 and 0.95 are accepted, 0.29 and 0.96 are refused.
         const double d = Real(v, N::CorrelationThreshold);
         return d < 0.3 || d > 0.95;
     },
     "Cross correlation coefficient must be included between 0.3 and 0.95", {&N::CorrelationThreshold, nullptr}},
    {[](const CValueOf& v) { return Real(v, N::TiePointSpacing) <= 0.0; }, "Tie Points spacing must be greater than 0",
     {&N::TiePointSpacing, nullptr}},
    {[](const CValueOf& v) { return Real(v, N::InlierThreshold) <= 0.0; }, "Inlier threshold must be greater than 0",
     {&N::InlierThreshold, nullptr}},
    {[](const CValueOf& v) { return Integer(v, N::MinIterations) < 1; },
     "Min number of iterations must be greater than 0", {&N::MinIterations, nullptr}},
    {[](const CValueOf& v) { return Integer(v, N::MaxIterations) < Integer(v, N::MinIterations); },
     "Max number of iterations must be greater than 'Min number of iterations'",
     {&N::MinIterations, &N::MaxIterations}},
    {[](const CValueOf& v) { return Real(v, N::ConvergenceThreshold) <= 0.0; },
     "Convergence threshold must be greater than 0.0", {&N::ConvergenceThreshold, nullptr}},
    {[](const CValueOf& v) { return Real(v, N::Sigma0) <= 0.0; }, "Std-dev of unit weight must be greater than 0.0",
     {&N::Sigma0, nullptr}},
    {[](const CValueOf& v) { return Real(v, N::ManualTiePointWeight) < 1.0; },
     "Manual Tie Points weight must be equal or greater than 1.0", {&N::ManualTiePointWeight, nullptr}},
    {[](const CValueOf& v) { return Real(v, N::GcpWeight) < 1.0; },
     "Ground Control Points weight must be equal or greater than 1.0", {&N::GcpWeight, nullptr}},
    {[](const CValueOf& v) { return SendsEmail(v) && IsPlaceholder(v(N::Recipients), kRecipientsPlaceholder); },
     "Insert at least a email recipient address!", {&N::SendEmail, nullptr}},
    {[](const CValueOf& v) { return SendsEmail(v) && IsPlaceholder(v(N::SmtpServer), kSmtpPlaceholder); },
     "Insert the SMTP server!", {&N::SendEmail, nullptr}},
    {[](const CValueOf& v) { return SendsEmail(v) && IsPlaceholder(v(N::EmailSubject), kSubjectPlaceholder); },
     "Insert the email subject!", {&N::SendEmail, nullptr}},
};

// The values come through a callback, so the same table can test the stored values or a trial set
// with one value swapped. The result points into the static table and must not be deleted; null
// means that no rule failed.
const CZelTrovikSettings::SRule* CZelTrovikSettings::FirstFailedRule(const CValueOf& value)
{
    // Table order decides which failure is reported when several rules are broken.
    for (const SRule& rule : kRules)
        if (rule.failed(value))
            return &rule;
    return nullptr;
}

CZelTrovikSettings::CZelTrovikSettings()
{
    DeclareProperties();
}

// Numeric defaults here must agree with the member initialisers in the class, which
// ReadTypedFields falls back on. They must also pass every rule, or TakeDefaultsForRefusedValues
// could not settle.
void CZelTrovikSettings::DeclareProperties()
{
    // Emptying all three stores first lets this run again on an object that already holds another
    // project's settings.
    ClearGroups();
    ClearValues();
    ClearDescriptions();
    // Element 0 is the value in force, so both switches start as "no". The later entries are not
    // read by the rules.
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
    // Parsed as a double this gives 0.001, the same as the typed field's initialiser.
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

    // With the switch at "no" the e-mail rules do not apply, so the placeholders below are valid
    // defaults.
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

// When the base load fails, the typed fields keep their earlier values, since they are read only
// at the end.
int CZelTrovikSettings::Load(const QString& sPath)
{
    if (!CProcessSettings::Load(sPath))
        return 0;
    // Missing properties come first so that the rules and the typed fields find a value for each
    // declared property.
    AddMissingProperties(sPath);
    TakeDefaultsForRefusedValues(sPath);
    // Runs last so that the typed fields receive the repaired values, not the refused ones.
    ReadTypedFields();
    return 1;
}

void CZelTrovikSettings::ReadTypedFields()
{
    // The constructor declares properties but does not load, so building an instance here cannot
    // recurse. Resetting every field first keeps a value of an earlier load from surviving where a
    // property has none.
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

    // Tells a property without any entry, which leaves the field at its default, from one whose
    // entry is an empty string, which is still parsed or copied.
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
    // Value is called for a rule only after the loop above has found an entry for each property
    // the rules read.
    const SRule* pFailed = FirstFailedRule([this](const QString& sName) { return Value(sName); });
    if (!pFailed)
        return 1;
    // Only the first failure is shown; a second broken rule appears on the next call, once the
    // first is corrected.
    UiMessageBox(QString::fromLatin1(pFailed->pMessage), EMsgButtons::Ok, EMsgIcon::Information);
    return 0;
}

void CZelTrovikSettings::AddMissingProperties(const QString& sPath)
{
    const CZelTrovikSettings defaults;
    for (const QString& sGroup : defaults.GroupNames())
        for (const QString& sName : defaults.GroupProperties(sGroup))
        {
            if (HasValues(sName))
                continue;
            LogMessage(QStringLiteral("%1: \"%2\" is missing: the default \"%3\" is used")
                           .arg(sPath, sName, defaults.Value(sName)));
            // The whole default list is copied, so a restored switch also gets the entries after
            // its value.
            AddProperty(sGroup, sName, defaults.Values(sName), QString());
            SetDescription(sName, defaults.Description(sName));
        }
}

void CZelTrovikSettings::TakeDefaultsForRefusedValues(const QString& sPath)
{
    const CZelTrovikSettings defaults;
    // Reads the stored values anew on each call, so a replacement made in one pass is seen by the
    // next. A property without entries is judged by its default.
    const auto valueOf = [&](const QString& sName) {
        const QStringList values = Values(sName);
        return values.isEmpty() ? defaults.Value(sName) : values.first();
    };
    // Every pass puts at least one property back to its default, and the defaults pass every rule.
    for (size_t nPass = 0; nPass < std::size(kRules) * 2; ++nPass)
    {
        // The search restarts at the first rule because one repair can expose another failure.
        // With template 0 and search area 50, pass one sets the template to 64; then 50 <= 64
        // fails, and pass two sets the search area to 640.
        const SRule* pFailed = FirstFailedRule(valueOf);
        if (!pFailed)
            return;
        // Of the properties a rule compares, only the one whose default alone satisfies it is
        // replaced (a template of 700 with a search area of 640 keeps the search area).
        std::vector<const QString*> refused;
        for (const QString* pName : pFailed->names)
        {
            // Rules about a single property leave the second slot null.
            if (!pName)
                continue;
            // A trial view with one property at its default; nothing is stored yet. For an e-mail
            // rule the named property is the send switch, so an unfilled recipient turns the
            // e-mail off and leaves the recipient text alone.
            const auto withDefault = [&](const QString& sName) {
                return sName == *pName ? defaults.Value(sName) : valueOf(sName);
            };
            if (!pFailed->failed(withDefault))
            {
                // The first name that cures the rule wins. If neither does alone, both are
                // replaced: with template 700 and search area 50, 50 <= 64 and 640 <= 700 both
                // still fail.
                refused = {pName};
                break;
            }
        }
        if (refused.empty())
            for (const QString* pName : pFailed->names)
                if (pName)
                    refused.push_back(pName);
        for (const QString* pName : refused)
        {
            // Logged before SetValues, while valueOf still returns the refused text. The
            // multi-argument arg call substitutes in one pass, so a percent sign in a value is not
            // taken for a place marker.
            LogMessage(QStringLiteral("%1: \"%2\" value \"%3\" refused (%4): the default \"%5\" is used")
                           .arg(sPath, *pName, valueOf(*pName), QString::fromLatin1(pFailed->pMessage),
                                defaults.Value(*pName)));
            // Only element 0 is exchanged, which preserves any further entries of the list.
            QStringList values = Values(*pName);
            if (values.isEmpty())
                values = defaults.Values(*pName);
            else
                values.first() = defaults.Value(*pName);
            SetValues(*pName, values);
        }
    }
}

// The typed fields stay as they were until the next Load, so they can differ from the copied
// values after this call.
CZelTrovikSettings& CZelTrovikSettings::Assign(const CProcessSettings& other)
{
    Copy(other);
    return *this;
}
