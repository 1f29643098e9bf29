// The progress bar: a bar growing from the left edge of a picture box with the percentage
// centred on the box; where the bar covers the text, the text shows in the background colour.
#pragma once

namespace museload {

class PictureBox;

// `fraction` runs from 0 (nothing) to 1 (all). Without `border_case` the percentages 0 and
// 100 show as 1 and 99.
void UpdateBar(PictureBox& pic, float fraction, bool border_case = false);

}  // namespace museload
