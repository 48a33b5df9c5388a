#pragma once

class QWidget;

namespace brindle::config {

// The forms were drawn for a small dialog font; with a wider font a caption could be cut
// off. Grows every direct child of `panel` whose text does not fit, keeping it inside the
// panel: right-aligned labels grow to the left, everything else to the right, and
// heights grow evenly around the middle. In a frame, nothing grows onto its caption. What a
// taller control then covers below it moves down, and the panel grows to hold it.
void GrowToFit(QWidget *panel);

} // namespace brindle::config
