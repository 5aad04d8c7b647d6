// Stands in for the text area's measured auto size when the first frame is drawn
// at build time: its minimum rows give the same height without a layout.
export default function calculateAutoSizeStyle(textarea, _useCache, minRows) {
  if (minRows) textarea.rows = minRows;
  return { overflowY: "hidden", resize: "none" };
}
