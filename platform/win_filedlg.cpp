/*
 * The standard file dialog: Qt's own widget-based file dialog, so that it
 * looks and behaves the same everywhere and answers the keyboard, run in
 * the layer's own modal loop.
 */
#include <QDir>
#include <QFileDialog>

#include <cstring>

#include "platform/win_internal.h"

using namespace win;

HWND WinFileDlg(HWND, HWND hwndOwner, PFILEDLG pfild)
{
    if (!HaveApp()) {
        NoDisplay();
        return NULLHANDLE;
    }
    if (pfild == nullptr) {
        PlatformSetError(PMERR_INVALID_PARAMETER, "The file dialog needs its record.");
        return NULLHANDLE;
    }
    QFileDialog dlg(OwnerWidget(hwndOwner));
    MakeDialogFrame(&dlg);
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setWindowModality(Qt::ApplicationModal);
    dlg.setWindowTitle(TitleText(pfild->pszTitle));
    bool save = pfild->fl & FDS_SAVEAS_DIALOG;
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setDirectory(QDir::current());
    /* The initial name is a pattern ("*.*") or a file to propose. */
    QString initial = QString::fromLocal8Bit(pfild->szFullFile);
    if (initial.contains('*') || initial.contains('?'))
        dlg.setNameFilter(initial == "*.*" ? QString("*") : initial);
    else if (!initial.isEmpty())
        dlg.selectFile(initial);

    bool done = false;
    DoneWhenFinished(&dlg, &done);
    bool ended = RunModal(&dlg, hwndOwner, &done);
    if (!ended) {
        pfild->lReturn = DID_CANCEL;
        return HWND_DESKTOP;
    }
    pfild->lReturn = DID_CANCEL;
    if (dlg.result() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) {
        QByteArray path = dlg.selectedFiles().first().toLocal8Bit();
        if ((size_t)path.size() < sizeof pfild->szFullFile) {
            memcpy(pfild->szFullFile, path.constData(), (size_t)path.size() + 1);
            pfild->lReturn = DID_OK;
        }
    }
    /* Non-zero: the dialog ran. */
    return HWND_DESKTOP;
}
