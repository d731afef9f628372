import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Harmora.App

// The search page over the whole window: a query field between the back arrow and the clear
// button, suggestions while the query is edited and results once it is submitted. Choosing an
// artist or a song acts on it and closes the page.
Popup {
    id: page
    objectName: "searchPage"

    property alias query: field.text
    // true after Enter in the query field, until it is edited again
    property bool submitted: false
    // what the body shows: "empty", "results" or "none"
    property string body: "empty"
    property bool built: false

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    enter: null
    exit: null
    // a popup takes its style from the window, not from the themed root page
    Material.theme: ThemeProvider.theme.dark ? Material.Dark : Material.Light
    Material.accent: ThemeProvider.theme.accent
    Material.background: ThemeProvider.theme.background
    Material.foreground: ThemeProvider.theme.foreground
    font.family: ThemeProvider.theme.fontFamily
    font.capitalization: Font.MixedCase

    background: Rectangle { color: ThemeProvider.theme.background }

    onAboutToShow: {
        built = true
        rebuild()
    }
    onOpened: field.forceActiveFocus()
    // a closed page keeps no views until it is replaced
    onClosed: body = "empty"

    // The body for the query as it stands; the restore step may put the remembered term back.
    function rebuild() {
        if (!built)
            return
        const q = SearchProvider.restoredQuery(field.text)
        if (q !== field.text)
            field.text = q
        if (!submitted && q.length < 2) {
            body = "empty"
            return
        }
        if (!submitted)
            SearchProvider.updateTerm(q)
        SearchProvider.search(q)
        body = SearchProvider.artistCount + SearchProvider.songCount > 0 ? "results" : "none"
    }
    // Several changes in one turn (an edit and the return to suggestions) build once.
    function scheduleRebuild() { Qt.callLater(page.rebuild) }
    onSubmittedChanged: scheduleRebuild()

    function chooseArtist(row) {
        SearchProvider.chooseArtist(row)
        page.close()
    }
    function chooseSong(row) {
        SearchProvider.chooseSong(row)
        page.close()
    }

    contentItem: ColumnLayout {
        spacing: 0

        ToolBar {
            Layout.fillWidth: true
            implicitHeight: 56
            Material.foreground: "white"
            // the style paints a tool bar in its primary colour, not its background
            background: Rectangle { color: ThemeProvider.theme.appBarBackground }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                spacing: 8
                IconButton {
                    objectName: "searchBackButton"
                    iconName: "arrow_back"
                    text: "Back"
                    onClicked: page.close()
                }
                TextField {
                    id: field
                    objectName: "searchQuery"
                    Layout.fillWidth: true
                    placeholderText: "Search songs and artists"
                    placeholderTextColor: Qt.rgba(1, 1, 1, 0.6)
                    color: "white"
                    font.pixelSize: 16
                    Material.accent: "white"
                    EnterKey.type: Qt.EnterKeySearch
                    Accessible.name: "Search query"
                    onTextEdited: page.submitted = false
                    onTextChanged: page.scheduleRebuild()
                    onAccepted: {
                        page.submitted = true
                        page.scheduleRebuild()
                    }
                }
                IconButton {
                    objectName: "searchClearButton"
                    iconName: "close"
                    text: "Clear"
                    onClicked: {
                        page.submitted = false
                        field.text = ""
                        field.forceActiveFocus()
                    }
                }
            }
        }

        Loader {
            id: bodyLoader
            objectName: "searchBody"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: page.body === "none" ? noResults
                             : page.body !== "results" ? null
                             : (ThemeProvider.isListView ? listForm : gridForm)
        }
    }

    Component {
        id: noResults
        NoResults {}
    }

    component NoResults: Item {
        objectName: "searchNoResults"
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 16
            text: "No results"
            font.pixelSize: 16
        }
    }

    component Heading: ColumnLayout {
        property alias text: title.text
        spacing: 4
        Label {
            id: title
            objectName: "searchHeading"
            Layout.topMargin: 12
            font.pixelSize: 16
            color: ThemeProvider.theme.primary
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: ThemeProvider.theme.divider
        }
    }

    Component {
        id: listForm
        ListView {
            id: list
            objectName: "searchResultList"
            // The view's own highlight is an empty item; animated, it kept the window redrawing.
            highlightMoveDuration: 0
            model: SearchProvider.results
            clip: true
            reuseItems: true
            activeFocusOnTab: true
            keyNavigationEnabled: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            Accessible.role: Accessible.List
            Accessible.name: "Search results"

            section.property: "section"
            // a section item is reused for another section through its context, so no required
            // property here
            section.delegate: Heading {
                width: ListView.view.width - 24
                x: 12
                text: section
            }

            delegate: SongRow {
                id: row
                objectName: "searchResultRow"
                required property string name
                required property var subtitle
                required property var trackDuration
                required property string path
                required property bool isArtist
                required property int itemRow

                width: ListView.view.width
                trackName: name
                artistNames: subtitle
                keepsUnknownArtist: true
                trailingWidth: isArtist ? 0 : 120
                onClicked: isArtist ? page.chooseArtist(itemRow) : page.chooseSong(itemRow)

                Label {
                    Layout.fillWidth: true
                    visible: !row.isArtist
                    horizontalAlignment: Text.AlignRight
                    rightPadding: 6
                    text: Format.duration(row.trackDuration)
                    color: row.textColor
                    opacity: 0.8
                }
                IconButton {
                    objectName: "playNextButton"
                    visible: !row.isArtist
                    iconName: "queue_play_next"
                    iconSize: 18
                    text: "Play next"
                    icon.color: row.textColor
                    onClicked: SearchProvider.playNext(row.itemRow)
                }
                AddToPlaylistMenu {
                    visible: !row.isArtist
                    songPath: row.path
                    iconSize: 18
                    icon.color: row.textColor
                }
            }
        }
    }

    Component {
        id: gridForm
        Flickable {
            objectName: "searchResultStrips"
            clip: true
            contentWidth: width
            contentHeight: strips.implicitHeight + 12
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: strips
                width: parent.width
                spacing: 8

                Heading {
                    visible: SearchProvider.artistCount > 0
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                    text: "Artists"
                }
                Strip {
                    objectName: "searchArtistStrip"
                    visible: SearchProvider.artistCount > 0
                    Layout.preferredHeight: 244
                    model: SearchProvider.artists
                    Accessible.name: "Artists"
                    delegate: Item {
                        id: artistCell
                        required property int index
                        required property string name
                        required property var imageUrl
                        required property var totalSongs
                        width: 178
                        height: ListView.view.height
                        ArtistCard {
                            objectName: "searchArtistCard"
                            width: parent.width
                            height: parent.height - 4
                            name: artistCell.name
                            imageUrl: artistCell.imageUrl
                            totalSongs: artistCell.totalSongs
                            onClicked: page.chooseArtist(artistCell.index)
                        }
                    }
                }

                Heading {
                    visible: SearchProvider.songCount > 0
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                    text: "Songs"
                }
                Strip {
                    objectName: "searchSongStrip"
                    visible: SearchProvider.songCount > 0
                    Layout.preferredHeight: 250
                    model: SearchProvider.songs
                    Accessible.name: "Songs"
                    delegate: Item {
                        id: songCell
                        required property int index
                        required property string trackName
                        required property var artistNames
                        required property var genre
                        required property var trackDuration
                        width: 178
                        height: ListView.view.height
                        SongCard {
                            objectName: "searchSongCard"
                            width: parent.width
                            height: parent.height - 4
                            artworkShare: 0.7
                            trackName: songCell.trackName
                            artistNames: songCell.artistNames
                            genre: songCell.genre || ""
                            trackDuration: songCell.trackDuration
                            // the artwork service is asked each time a card is made
                            artwork: SearchProvider.songArtwork(songCell.index)
                            onClicked: page.chooseSong(songCell.index)
                        }
                    }
                }
            }
        }
    }

    // A sideways strip of cards; a mouse drags it as a finger does.
    component Strip: ListView {
        // The view's own highlight is an empty item; animated, it kept the window redrawing.
        highlightMoveDuration: 0
        Layout.fillWidth: true
        leftMargin: 12
        rightMargin: 12
        orientation: ListView.Horizontal
        spacing: 12
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        activeFocusOnTab: true
        keyNavigationEnabled: true
        Accessible.role: Accessible.List
        ScrollBar.horizontal: ScrollBar {}
    }
}
