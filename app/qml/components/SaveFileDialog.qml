import QtQuick
import QtQuick.Dialogs

// The file dialog behind the app's save-file picker, which opens it and reads its answer.
FileDialog {
    objectName: "saveFileDialog"
    fileMode: FileDialog.SaveFile
    acceptLabel: "Export"
    nameFilters: ["Audio files (*.wav *.flac *.ogg *.opus *.mp3 *.m4a)", "All files (*)"]
}
