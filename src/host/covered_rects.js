// The covered-rect script: the host calls this function with the parts of
// the web view that views stacked above it cover (an array of {x, y, width,
// height} in CSS pixels from the page's top left). It keeps one element in
// the document holding one transparent fixed block per rect; each block
// swallows every mouse and pointer event in the capture phase, so the page
// shows no hover or click reaction under a covering view. An empty array
// removes the element.
(function (rects) {
  "use strict";
  var id = "__vorlin_covered_mouse_rects__";
  var doc = window.document;
  if (!doc) return;
  var holder = doc.getElementById(id);
  if (!rects || rects.length === 0) {
    if (holder && holder.parentNode) holder.parentNode.removeChild(holder);
    return;
  }
  if (!holder) {
    holder = doc.createElement("div");
    holder.id = id;
    holder.style.cssText =
      "position:fixed;left:0;top:0;width:0;height:0;z-index:2147483647;pointer-events:none;";
    var parent = doc.documentElement || doc.body;
    if (!parent) return;
    parent.appendChild(holder);
  }
  while (holder.firstChild) holder.removeChild(holder.firstChild);
  var swallowed = [
    "pointerover", "pointerenter", "pointermove", "pointerout", "pointerleave", "pointerdown",
    "pointerup", "pointercancel", "mouseover", "mouseenter", "mousemove", "mouseout",
    "mouseleave", "mousedown", "mouseup", "click", "contextmenu"
  ];
  var swallow = function (event) {
    event.preventDefault();
    event.stopPropagation();
  };
  for (var i = 0; i < rects.length; i++) {
    var r = rects[i];
    var block = doc.createElement("div");
    block.style.cssText =
      "position:fixed;left:" + r.x + "px;top:" + r.y + "px;width:" + r.width + "px;height:" +
      r.height + "px;z-index:2147483647;pointer-events:auto;background:transparent;";
    for (var j = 0; j < swallowed.length; j++) block.addEventListener(swallowed[j], swallow, true);
    holder.appendChild(block);
  }
})
