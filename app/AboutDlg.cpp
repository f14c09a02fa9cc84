/*
 * Builds the modal About box entirely in the constructor and keeps no state that changes
 * afterwards. The version text is read from the running executable, passes through
 * VersionLabelText and lands in a label, while the licence notice comes from VtkNotice as a
 * constant string. The widgets created here have the dialog or its group box as parent, so Qt
 * deletes them with the dialog and no destructor has to free them. Both text helpers are static
 * and give their result without a window.
 */
#include "app/AboutDlg.h"

#include "nertools/SystemInfo.h"
#include "project/MakerInfo.h"
#include "ui/HyperLink.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget* pParent) : QDialog(pParent)
{
    setWindowTitle(QStringLiteral("About ZelTrovik"));

    auto* pName = new QLabel(QStringLiteral("ZelTrovik"), this);
    QFont nameFont = pName->font();
    nameFont.setPointSize(nameFont.pointSize() * 2);
    nameFont.setBold(true);
    pName->setFont(nameFont);
    auto* pPurpose = new QLabel(QStringLiteral("Block adjustment of RPC satellite images"), this);

    auto* pVersionGroup = new QGroupBox(QStringLiteral("Version"), this);
    // A placeholder text: setText replaces it a few lines further down, before the box can be
    // shown.
    m_staticVersion = new QLabel(QStringLiteral("Ver. Beta"), pVersionGroup);
    QString sVersion, sSecond;
    // The version is asked of the executable that is running, so the label follows the binary and
    // not a constant in this source. The call also fills sSecond, which the box does not show.
    NVT_GetVersionInfo(QCoreApplication::applicationFilePath(), sVersion, sSecond);
    m_staticVersion->setText(VersionLabelText(sVersion));
    auto* pVersionLayout = new QVBoxLayout(pVersionGroup);
    pVersionLayout->addWidget(m_staticVersion);

    auto* pMaker = new QLabel(QStringLiteral("Nerivo Software"), this);
    // The mail link shows the bare address while its target carries the mailto: scheme; the web
    // link passes one string for both.
    m_linkMail = new CHyperLink(MakerSupportAddress(), QStringLiteral("mailto:") + MakerSupportAddress(), this);
    m_linkWeb = new CHyperLink(MakerWebAddress(), MakerWebAddress(), this);

    m_editNotice = new QPlainTextEdit(this);
    m_editNotice->setReadOnly(true);
    m_editNotice->setPlainText(VtkNotice());
    m_editNotice->setMinimumSize(480, 200);

    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // Ok is the only button, so accepted is the only signal to connect; Escape goes through
    // QDialog's own reject.
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // Enter closes the box: the links would otherwise take the first focus and open the mail program.
    QPushButton* pOk = pButtons->button(QDialogButtonBox::Ok);
    pOk->setDefault(true);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(pName);
    pLayout->addWidget(pPurpose);
    pLayout->addWidget(pVersionGroup);
    pLayout->addWidget(pMaker);
    pLayout->addWidget(m_linkMail);
    pLayout->addWidget(m_linkWeb);
    // Only this row has a stretch factor, so the notice takes the extra height when the box is
    // enlarged.
    pLayout->addWidget(m_editNotice, 1);
    pLayout->addWidget(pButtons);
    pOk->setFocus();
}

// Works on a copy and changes only the commas: spaces stay as they are, and an empty version gives
// "Ver. " with nothing after it.
QString CAboutDlg::VersionLabelText(const QString& sVersion)
{
    QString sText = sVersion;
    sText.replace(u',', u'.');
    return QStringLiteral("Ver. %1").arg(sText);
}

QString CAboutDlg::VtkNotice()
{
    // Adjacent literals join into one string, so only the \n marks break lines and the text field
    // wraps the long paragraphs. Keep the wording complete: the licence itself requires binary
    // distributions to reproduce it.
    return QStringLiteral(
        "This software uses the Visualization Toolkit (VTK) which is open source.\n"
        "\n"
        "VTK-License:\n"
        "Copyright (c) 1993-2008 Ken Martin, Will Schroeder, Bill Lorensen\n"
        "All rights reserved.\n"
        "\n"
        "Redistribution and use in source and binary forms, with or without modification, are permitted "
        "provided that the following conditions are met:\n"
        "\n"
        " * Redistributions of source code must retain the above copyright notice, this list of conditions "
        "and the following disclaimer.\n"
        "\n"
        " * Redistributions in binary form must reproduce the above copyright notice, this list of "
        "conditions and the following disclaimer in the documentation and/or other materials provided with "
        "the distribution.\n"
        "\n"
        " * Neither name of Ken Martin, Will Schroeder, or Bill Lorensen nor the names of any contributors "
        "may be used to endorse or promote products derived from this software without specific prior "
        "written permission.\n"
        "\n"
        " * Modified source versions must be plainly marked as such, and must not be misrepresented as being "
        "the original software.\n"
        "\n"
        "THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS ``AS IS'' AND ANY EXPRESS OR "
        "IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF MERCHANTABILITY AND "
        "FITNESS FOR A PARTICULAR PURPOSE ARE DISCLAIMED. IN NO EVENT SHALL THE AUTHORS OR CONTRIBUTORS BE "
        "LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL DAMAGES "
        "(INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR "
        "PROFITS; OR BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN "
        "CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT OF "
        "THE USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.");
}
