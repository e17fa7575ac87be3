import QtQuick
import Halvera

// An album's picture, with the application logo (covering the box) standing in.
ArtworkImage {
    fillMode: Image.PreserveAspectCrop
}
