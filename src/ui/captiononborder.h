#pragma once

class QGroupBox;

namespace brindle::ui {

// A frame drawn as the forms were designed: its border runs through the middle of its
// caption, which stands a little in from the left corner, so that the border encloses
// the frame's whole designed height. The controls inside stay below the caption.
void PutCaptionOnBorder(QGroupBox *frame, int indent);

} // namespace brindle::ui
