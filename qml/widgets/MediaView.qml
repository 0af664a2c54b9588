import QtQuick
import QtMultimedia

// Plays the preview of a found audio or video file (`source`, a file URL):
// the video's picture, or for audio the file's name only, with a button that
// plays and pauses. The preview holds the file's first seconds.
Item {
    id: view

    property url source
    readonly property bool playing: player.playbackState === MediaPlayer.PlayingState

    MediaPlayer {
        id: player

        source: view.source
        audioOutput: AudioOutput {}
        videoOutput: video
    }

    VideoOutput {
        id: video

        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: toggle.top; bottomMargin: 8 }
    }

    TextButton {
        id: toggle

        objectName: "playPause"
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom }
        text: view.playing ? frame.zelTr(qsTr("PAUSE")) : frame.zelTr(qsTr("PLAY"))
        onClicked: view.playing ? player.pause() : player.play()
    }
}
