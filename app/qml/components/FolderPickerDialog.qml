import QtQuick
import QtQuick.Dialogs

// The folder dialog behind the app's folder picker, which opens it and reads its answer.
FolderDialog {
    objectName: "folderPickerDialog"
    title: "Choose a music folder"
    acceptLabel: "Use this folder"
}
