// The covered-rect script as the host embeds it (`vorlin-host-script
// --covered-script`), called with the rects the host pushed into a page in
// a real host run, in a document double that records elements, styles and
// capture listeners.
// Usage: node covered_rects_test.js PATH-OF-vorlin-host-script
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const vm = require("node:vm");

const tool = process.argv[2];
if (!tool) throw new Error("usage: node covered_rects_test.js PATH-OF-vorlin-host-script");
const coveredScript = execFileSync(tool, ["--covered-script"], { encoding: "utf8" });

// The rects the host pushes for a page that a button covers, then none.
function pushedRects() {
  const script = [
    "webview create 1 page omber://app/page.html 50 50 200 150",
    "view box button 150 100 100 100 layer=1",
    "view corner button 0 0 60 60 layer=2",
    "update box visible=0",
    "update corner visible=0",
    "",
  ].join("\n");
  const outText = execFileSync(tool, [], { input: script, encoding: "utf8" });
  return outText
    .split("\n")
    .filter((line) => line.startsWith("covered window=1 label=page "))
    .map((line) => decodeURIComponent(line.split(" ")[3]));
}

class Element {
  constructor(doc, tag) {
    this.ownerDocument = doc;
    this.tagName = tag;
    this.id = "";
    this.style = { cssText: "" };
    this.children = [];
    this.parentNode = null;
    this.listeners = [];
  }
  get firstChild() {
    return this.children[0] || null;
  }
  appendChild(child) {
    child.parentNode = this;
    this.children.push(child);
    return child;
  }
  removeChild(child) {
    this.children = this.children.filter((c) => c !== child);
    child.parentNode = null;
    return child;
  }
  addEventListener(type, fn, capture) {
    this.listeners.push({ type, fn, capture });
  }
}

function documentDouble({ root = true } = {}) {
  const doc = {
    createElement: (tag) => new Element(doc, tag),
    getElementById: (id) => {
      const walk = (e) => {
        if (!e) return null;
        if (e.id === id) return e;
        for (const c of e.children) {
          const found = walk(c);
          if (found) return found;
        }
        return null;
      };
      return walk(doc.documentElement) || walk(doc.body);
    },
  };
  doc.documentElement = root ? new Element(doc, "html") : null;
  doc.body = new Element(doc, "body");
  return doc;
}

function run(doc, rectsJson) {
  const win = { document: doc };
  win.window = win;
  vm.createContext(win);
  vm.runInContext(coveredScript + "(" + rectsJson + ");", win);
}

const holderOf = (doc) => doc.getElementById("__vorlin_covered_mouse_rects__");
const kSwallowed = [
  "pointerover", "pointerenter", "pointermove", "pointerout", "pointerleave", "pointerdown", "pointerup",
  "pointercancel", "mouseover", "mouseenter", "mousemove", "mouseout", "mouseleave", "mousedown", "mouseup",
  "click", "contextmenu",
];

test("the host's rects become one holder with a swallowing block per rect", () => {
  const pushes = pushedRects();
  // Covered by the box, then by the box and the corner, then by the corner
  // alone once the box hides, then by nothing.
  assert.deepEqual(pushes, [
    '[{"x":100.000,"y":50.000,"width":100.000,"height":100.000}]',
    '[{"x":100.000,"y":50.000,"width":100.000,"height":100.000},{"x":0.000,"y":0.000,"width":10.000,"height":10.000}]',
    '[{"x":0.000,"y":0.000,"width":10.000,"height":10.000}]',
    "[]",
  ]);
  const doc = documentDouble();
  run(doc, pushes[1]);
  const holder = holderOf(doc);
  assert.ok(holder);
  assert.equal(holder.parentNode, doc.documentElement);
  assert.match(holder.style.cssText, /position:fixed;.*z-index:2147483647;pointer-events:none;/);
  assert.equal(holder.children.length, 2);
  assert.match(holder.children[0].style.cssText, /left:100px;top:50px;width:100px;height:100px;/);
  assert.match(holder.children[0].style.cssText, /pointer-events:auto;/);
  for (const block of holder.children) {
    assert.deepEqual(block.listeners.map((l) => l.type), kSwallowed);
    assert.ok(block.listeners.every((l) => l.capture === true));
    const seen = [];
    block.listeners[0].fn({ preventDefault: () => seen.push("prevent"), stopPropagation: () => seen.push("stop") });
    assert.deepEqual(seen, ["prevent", "stop"]);
  }
});

test("a new set replaces the blocks, an empty one removes the holder", () => {
  const doc = documentDouble();
  run(doc, '[{"x":1,"y":2,"width":3,"height":4},{"x":5,"y":6,"width":7,"height":8}]');
  run(doc, '[{"x":9,"y":9,"width":9,"height":9}]');
  assert.equal(doc.documentElement.children.length, 1);
  assert.equal(holderOf(doc).children.length, 1);
  run(doc, "[]");
  assert.equal(holderOf(doc), null);
  assert.equal(doc.documentElement.children.length, 0);
  run(doc, "[]");
  assert.equal(holderOf(doc), null);
});

test("without a document element the holder goes into the body", () => {
  const doc = documentDouble({ root: false });
  run(doc, '[{"x":0,"y":0,"width":10,"height":10}]');
  assert.equal(holderOf(doc).parentNode, doc.body);
});
