// The page script as the host embeds it (printed by `vorlin-host-script
// --page-script`), run in a fresh context per test with a window double whose
// message handler records every post; the scripts the host makes for
// responses and events (`respond-script`, `event-script`) are run against it.
// Usage: node page_script_test.js PATH-OF-vorlin-host-script
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const vm = require("node:vm");

const tool = process.argv[2];
if (!tool) throw new Error("usage: node page_script_test.js PATH-OF-vorlin-host-script");
const pageScript = execFileSync(tool, ["--page-script"], { encoding: "utf8" });

// Node before 19 keeps CustomEvent behind a flag; a browser's is an Event
// with a detail.
const PageCustomEvent =
  typeof CustomEvent === "function"
    ? CustomEvent
    : class CustomEvent extends Event {
        constructor(type, init = {}) {
          super(type, init);
          this.detail = init.detail === undefined ? null : init.detail;
        }
      };

// A window double: the global object of a new context, an EventTarget, with
// the WebKit handler (or the alternate bridge) recording posted texts.
function page({ webkit = true, alt = false } = {}) {
  const posts = [];
  const altPosts = [];
  const win = new EventTarget();
  win.window = win;
  win.CustomEvent = PageCustomEvent;
  if (webkit) win.webkit = { messageHandlers: { vorlinBridge: { postMessage: (text) => posts.push(text) } } };
  if (alt) win.vorlinAltBridge = { postMessage: (text) => altPosts.push(text) };
  vm.createContext(win);
  vm.runInContext(pageScript, win);
  return { win, omber: win.omber, posts, altPosts, run: (code) => vm.runInContext(code, win) };
}

const tick = () => new Promise((resolve) => setImmediate(resolve));

// Whether the promise has settled, and how, after pending jobs ran.
async function state(promise) {
  let settled = "pending";
  promise.then(
    (value) => (settled = { value }),
    (error) => (settled = { error }),
  );
  await tick();
  return settled;
}

function request(id, command, payload) {
  return JSON.stringify({ id, command, payload });
}

// The `result` lines of a vorlin-host-script run, percent-decoded.
function hostResults(lines) {
  const out = execFileSync(tool, [], { input: lines.join("\n") + "\n", encoding: "utf8" });
  return out
    .split("\n")
    .filter((l) => l.startsWith("result "))
    .map((l) => Buffer.from(l.slice(7).replace(/%([0-9A-F]{2})/g, (_, h) => String.fromCharCode(parseInt(h, 16))), "latin1").toString("utf8"));
}
const word = (text) => encodeURIComponent(text);

test("two requests get the ids 1 and 2 and answers in the opposite order settle the right promises", async () => {
  const p = page();
  const first = p.omber.invoke("a.first");
  const second = p.omber.invoke("a.second", { n: 2 });
  assert.deepEqual(p.posts, [request("1", "a.first", null), request("2", "a.second", { n: 2 })]);
  p.omber._complete({ id: "2", ok: true, result: "two" });
  assert.equal(await state(first), "pending");
  assert.deepEqual(await state(second), { value: "two" });
  p.omber._complete({ id: "1", ok: true });
  assert.deepEqual(await state(first), { value: null });
  // The counter restarts with every document.
  const again = page();
  again.omber.invoke("x");
  assert.deepEqual(again.posts, [request("1", "x", null)]);
});

test("a command that is not a non-empty string is refused without a post", async () => {
  const p = page();
  for (const command of ["", undefined, 7, null]) {
    const { error } = await state(p.omber.invoke(command));
    assert.equal(error.name, "TypeError");
    assert.equal(error.message, "command must be a non-empty string");
  }
  assert.deepEqual(p.posts, []);
  p.omber.invoke("after");
  assert.deepEqual(p.posts, [request("1", "after", null)], "refused calls take no id");
});

test("responses: unknown ids change nothing, failures carry message and code with their defaults", async () => {
  const p = page();
  const calls = [p.omber.invoke("a"), p.omber.invoke("b"), p.omber.invoke("c"), p.omber.invoke("d")];
  p.omber._complete({ id: "9", ok: true, result: 1 });
  p.omber._complete({ ok: true, result: 1 });
  p.omber._complete(null);
  for (const c of calls) assert.equal(await state(c), "pending");
  p.omber._complete({ id: "1", ok: false });
  p.omber._complete({ id: "2", ok: false, error: { code: "permission_denied", message: "Not allowed" } });
  p.omber._complete({ id: 3, ok: true, result: { a: [1] } });
  p.omber._complete({ id: "4", ok: "true", result: 1 });
  const [a, b, c, d] = await Promise.all(calls.map(state));
  assert.equal(a.error.constructor.name, "Error");
  assert.equal(a.error.message, "Native command failed");
  assert.equal(a.error.code, "internal_error");
  assert.equal(b.error.message, "Not allowed");
  assert.equal(b.error.code, "permission_denied");
  assert.deepEqual(JSON.stringify(c.value), '{"a":[1]}');
  assert.equal(d.error.code, "internal_error", "only ok true resolves");
  // A second answer for a settled id is ignored.
  p.omber._complete({ id: "1", ok: true, result: 5 });
});

test("the transport: WebKit's handler, else the alternate bridge, else a rejection", async () => {
  const both = page({ alt: true });
  both.omber.invoke("x");
  assert.equal(both.posts.length, 1);
  assert.equal(both.altPosts.length, 0);

  const alt = page({ webkit: false, alt: true });
  alt.omber.invoke("x", [1]);
  assert.deepEqual(alt.altPosts, [request("1", "x", [1])]);

  const none = page({ webkit: false });
  const { error } = await state(none.omber.invoke("x"));
  assert.equal(error.message, "vorlin bridge transport is unavailable");
  none.omber._complete({ id: "1", ok: true, result: 1 }); // its entry is gone

  const broken = page({ webkit: false });
  broken.win.vorlinAltBridge = { postMessage: 1 };
  assert.equal((await state(broken.omber.invoke("x"))).error.message, "vorlin bridge transport is unavailable");

  const failing = page();
  failing.win.webkit.messageHandlers.vorlinBridge.postMessage = () => {
    throw new Error("post failed");
  };
  assert.equal((await state(failing.omber.invoke("x"))).error.message, "post failed");
});

test("every member posts its command with its payload, members in order", () => {
  const p = page();
  const o = p.omber;
  const cases = [
    [() => o.commands.invoke("save"), "vorlin.command.invoke", { name: "save" }],
    [() => o.commands.invoke({ id: "open" }), "vorlin.command.invoke", { name: "open" }],
    [() => o.commands.invoke({ name: "n", id: "i" }), "vorlin.command.invoke", { name: "n" }],
    [() => o.commands.list(), "vorlin.command.list", {}],
    [() => o.windows.create({ title: "T", width: 3 }), "vorlin.window.create", { title: "T", width: 3 }],
    [() => o.windows.create(), "vorlin.window.create", {}],
    [() => o.windows.list(), "vorlin.window.list", {}],
    [() => o.windows.focus(2), "vorlin.window.focus", { id: 2 }],
    [() => o.windows.close("side"), "vorlin.window.close", { label: "side" }],
    [() => o.dialogs.openFile({ multiple: true }), "vorlin.dialog.openFile", { multiple: true }],
    [() => o.dialogs.saveFile(), "vorlin.dialog.saveFile", {}],
    [() => o.dialogs.showMessage({ title: "t" }), "vorlin.dialog.showMessage", { title: "t" }],
    [() => o.clipboard.readText(), "vorlin.clipboard.readText", {}],
    [() => o.clipboard.writeText(""), "vorlin.clipboard.writeText", { text: "" }],
    [() => o.clipboard.writeText({ text: "t" }), "vorlin.clipboard.writeText", { text: "t" }],
    [() => o.clipboard.read(), "vorlin.clipboard.read", { mimeType: "text/plain" }],
    [() => o.clipboard.read({ type: "text/html" }), "vorlin.clipboard.read", { mimeType: "text/html" }],
    [() => o.clipboard.read({ mimeType: "a/b", type: "c/d" }), "vorlin.clipboard.read", { mimeType: "a/b" }],
    [() => o.clipboard.write("s"), "vorlin.clipboard.write", { mimeType: "text/plain", data: "s" }],
    [() => o.clipboard.write({ type: "text/html", text: "<b>" }), "vorlin.clipboard.write", { mimeType: "text/html", data: "<b>" }],
    [() => o.clipboard.write({ value: "v" }), "vorlin.clipboard.write", { mimeType: "text/plain", data: "v" }],
    [() => o.os.openUrl("https://e/"), "vorlin.os.openUrl", { url: "https://e/" }],
    [() => o.os.openUrl({ url: "https://f/" }), "vorlin.os.openUrl", { url: "https://f/" }],
    [() => o.os.showNotification("Hi"), "vorlin.os.showNotification", { title: "Hi" }],
    [() => o.os.showNotification({ body: "b", title: "T", subtitle: "s" }), "vorlin.os.showNotification", { title: "T", subtitle: "s", body: "b" }],
    [() => o.os.revealPath("/tmp/a"), "vorlin.os.revealPath", { path: "/tmp/a" }],
    [() => o.os.addRecentDocument({ path: "/tmp/b" }), "vorlin.os.addRecentDocument", { path: "/tmp/b" }],
    [() => o.os.clearRecentDocuments(), "vorlin.os.clearRecentDocuments", {}],
    [() => o.credentials.set({ service: "s", account: "a", value: "v" }), "vorlin.credentials.set", { service: "s", account: "a", secret: "v" }],
    [() => o.credentials.get({ account: "a", service: "s" }), "vorlin.credentials.get", { service: "s", account: "a" }],
    [() => o.credentials.delete({ service: "s", account: "a" }), "vorlin.credentials.delete", { service: "s", account: "a" }],
    [() => o.platform.supports("webviews"), "vorlin.platform.supports", { feature: "webviews" }],
    [() => o.platform.supports({ name: "tray" }), "vorlin.platform.supports", { feature: "tray" }],
    [() => o.webviews.create({ url: "omber://app/x.html", width: 10, height: 20 }), "vorlin.webview.create",
      { url: "omber://app/x.html", frame: { x: 0, y: 0, width: 10, height: 20 } }],
    [() => o.webviews.create({ label: "side", windowId: 2, url: "u", frame: { x: 1, y: 2, width: 3, height: 4 }, layer: 5, transparent: 1, bridge: 0 }),
      "vorlin.webview.create", { label: "side", windowId: 2, url: "u", frame: { x: 1, y: 2, width: 3, height: 4 }, layer: 5, transparent: true, bridge: false }],
    [() => o.webviews.list(), "vorlin.webview.list", {}],
    [() => o.webviews.setFrame({ label: "side", width: 1, height: 2 }), "vorlin.webview.setFrame", { label: "side", frame: { x: 0, y: 0, width: 1, height: 2 } }],
    [() => o.webviews.navigate({ label: "side", windowId: 0, url: "https://e/" }), "vorlin.webview.navigate", { label: "side", windowId: 0, url: "https://e/" }],
    [() => o.webviews.setZoom({ label: "side", zoom: 1.5 }), "vorlin.webview.setZoom", { label: "side", zoom: 1.5 }],
    [() => o.webviews.setLayer({ layer: -1 }), "vorlin.webview.setLayer", { layer: -1 }],
    [() => o.webviews.close({ label: "side" }), "vorlin.webview.close", { label: "side" }],
    [() => o.views.create({ kind: "button", label: "ok", text: "", x: 5, width: 6, height: 7, visible: 0, parent: "row", extra: 1 }),
      "vorlin.view.create", { label: "ok", kind: "button", frame: { x: 5, y: 0, width: 6, height: 7 }, parent: "row", text: "", visible: false }],
    [() => o.views.create({ kind: "text", label: "t", windowId: 1, role: "r", accessibilityLabel: "a", command: "c", url: "u", layer: 2, enabled: true, transparent: false, bridge: true }),
      "vorlin.view.create", { label: "t", kind: "text", windowId: 1, role: "r", accessibilityLabel: "a", command: "c", url: "u", layer: 2, enabled: true, transparent: false, bridge: true }],
    [() => o.views.list(), "vorlin.view.list", {}],
    [() => o.views.update({ label: "v", windowId: 3, text: "t", layer: 1, kind: "ignored" }), "vorlin.view.update", { label: "v", windowId: 3, layer: 1, text: "t" }],
    [() => o.views.update("v", { label: "other", frame: { width: 1, height: 1 } }), "vorlin.view.update", { label: "v", frame: { x: 0, y: 0, width: 1, height: 1 } }],
    [() => o.views.setFrame({ label: "v", frame: { x: 1, y: 1, width: 2, height: 2 } }), "vorlin.view.setFrame", { label: "v", frame: { x: 1, y: 1, width: 2, height: 2 } }],
    [() => o.views.setVisible({ label: "v", visible: "" }), "vorlin.view.setVisible", { label: "v", visible: false }],
    [() => o.views.focus("v"), "vorlin.view.focus", { label: "v" }],
    [() => o.views.focus({ label: "v", windowId: 2 }), "vorlin.view.focus", { label: "v", windowId: 2 }],
    [() => o.views.focusNext({ windowId: 1 }), "vorlin.view.focusNext", { windowId: 1 }],
    [() => o.views.focusPrevious(), "vorlin.view.focusPrevious", {}],
    [() => o.views.close("v"), "vorlin.view.close", { label: "v" }],
  ];
  cases.forEach(([call, command, payload], i) => {
    call();
    assert.equal(p.posts[i], request(String(i + 1), command, payload), command);
  });
  assert.equal(p.posts.length, cases.length);
});

test("a payload that fails its check throws at the call and posts nothing", () => {
  const p = page();
  const o = p.omber;
  const cases = [
    [() => o.commands.invoke(""), "command must be a non-empty string"],
    [() => o.commands.invoke({}), "command must be a non-empty string"],
    [() => o.clipboard.writeText({}), "text must be a string"],
    [() => o.clipboard.write({ data: 1 }), "data must be a string"],
    [() => o.os.openUrl(""), "url must be a non-empty string"],
    [() => o.os.showNotification({ title: "t", body: "" }), "body must be a non-empty string"],
    [() => o.os.showNotification({ title: "t", subtitle: 3 }), "subtitle must be a non-empty string"],
    [() => o.os.revealPath({}), "path must be a non-empty string"],
    [() => o.credentials.set({ service: "s", account: "a" }), "secret must be a non-empty string"],
    [() => o.credentials.get({ service: "s" }), "account must be a non-empty string"],
    [() => o.platform.supports(""), "feature must be a non-empty string"],
    [() => o.webviews.create({ width: 1, height: 1 }), "url must be a non-empty string"],
    [() => o.webviews.create({ url: "u", height: 1 }), "frame.width must be a finite number"],
    [() => o.webviews.create({ url: "u", width: 1 }), "frame.height must be a finite number"],
    [() => o.webviews.create({ url: "u", frame: { x: NaN, width: 1, height: 1 } }), "frame.x must be a finite number"],
    [() => o.webviews.create({ url: "u", y: Infinity, width: 1, height: 1 }), "frame.y must be a finite number"],
    [() => o.webviews.create({ url: "u", width: 1, height: 1, label: "" }), "label must be a non-empty string"],
    [() => o.webviews.navigate({ windowId: -1, url: "u" }), "windowId must be a non-negative integer"],
    [() => o.webviews.navigate({ windowId: 1.5, url: "u" }), "windowId must be a non-negative integer"],
    [() => o.webviews.navigate({ windowId: NaN, url: "u" }), "windowId must be a non-negative integer"],
    [() => o.webviews.navigate({ windowId: "1", url: "u" }), "windowId must be a non-negative integer"],
    [() => o.webviews.navigate({ label: "side" }), "url must be a non-empty string"],
    [() => o.webviews.setZoom({ zoom: "2" }), "zoom must be a finite number"],
    [() => o.webviews.setLayer({}), "layer must be a finite number"],
    [() => o.views.create({ kind: "button" }), "label must be a non-empty string"],
    [() => o.views.create({ label: "b" }), "kind must be a non-empty string"],
    [() => o.views.create({ label: "b", kind: "k", role: 1 }), "role must be a string"],
    [() => o.views.create({ label: "b", kind: "k", layer: NaN }), "layer must be a finite number"],
    [() => o.views.create({ label: "b", kind: "k", x: 1 }), "frame.width must be a finite number"],
    [() => o.views.update({ label: "b", accessibilityLabel: null }), "accessibilityLabel must be a string"],
    [() => o.views.setFrame({ label: "b" }), "frame.width must be a finite number"],
    [() => o.views.setVisible({ label: "b" }), "visible is required"],
    [() => o.views.setVisible({ visible: true }), "label must be a non-empty string"],
    [() => o.views.focus(""), "label must be a non-empty string"],
    [() => o.views.focusNext({ windowId: -2 }), "windowId must be a non-negative integer"],
    [() => o.on("x", "not a function"), "callback must be a function"],
  ];
  for (const [call, message] of cases) {
    assert.throws(call, (e) => e.name === "TypeError" && e.message === message, message);
  }
  assert.deepEqual(p.posts, []);
});

test("handles bind their calls to the answer's label and window id", async () => {
  const p = page();
  const made = p.omber.webviews.create({ url: "u", width: 1, height: 1 });
  p.omber._complete({ id: "1", ok: true, result: { label: "side", windowId: 2, extra: 1 } });
  const web = (await state(made)).value;
  assert.ok(Object.isFrozen(web));
  assert.equal(web.extra, 1);
  web.navigate("https://e/");
  web.setFrame({ width: 4, height: 5 });
  web.setZoom(2);
  web.setLayer(3);
  web.close();
  assert.deepEqual(p.posts.slice(1), [
    request("2", "vorlin.webview.navigate", { label: "side", windowId: 2, url: "https://e/" }),
    request("3", "vorlin.webview.setFrame", { label: "side", windowId: 2, frame: { x: 0, y: 0, width: 4, height: 5 } }),
    request("4", "vorlin.webview.setZoom", { label: "side", windowId: 2, zoom: 2 }),
    request("5", "vorlin.webview.setLayer", { label: "side", windowId: 2, layer: 3 }),
    request("6", "vorlin.webview.close", { label: "side", windowId: 2 }),
  ]);

  const shown = p.omber.views.setVisible({ label: "v", visible: true });
  p.omber._complete({ id: "7", ok: true, result: { label: "v", windowId: 1 } });
  const view = (await state(shown)).value;
  assert.ok(Object.isFrozen(view));
  view.update({ label: "other", windowId: 9, text: "t" });
  view.setVisible(false);
  view.focus();
  view.close();
  assert.deepEqual(p.posts.slice(7), [
    request("8", "vorlin.view.update", { label: "v", windowId: 1, text: "t" }),
    request("9", "vorlin.view.setVisible", { label: "v", windowId: 1, visible: false }),
    request("10", "vorlin.view.focus", { label: "v", windowId: 1 }),
    request("11", "vorlin.view.close", { label: "v", windowId: 1 }),
  ]);
});

test("events: listeners in order from a copy of the set, then the DOM event; on and off", () => {
  const p = page();
  const seen = [];
  const late = () => seen.push("late");
  const first = (d) => {
    seen.push(["first", d]);
    p.omber.on("tick", late);
  };
  p.omber.on("tick", first);
  const removeSecond = p.omber.on("tick", (d) => seen.push(["second", d]));
  p.win.addEventListener("vorlin:tick", (e) => seen.push(["dom", e.detail, e.constructor.name]));
  p.omber._emit("tick", { n: 1 });
  assert.deepEqual(JSON.stringify(seen), JSON.stringify([["first", { n: 1 }], ["second", { n: 1 }], ["dom", { n: 1 }, "CustomEvent"]]));

  seen.length = 0;
  removeSecond();
  p.omber.off("tick", first);
  p.omber._emit("tick", null);
  assert.deepEqual(seen, ["late", ["dom", null, "CustomEvent"]]);

  seen.length = 0;
  p.omber.off("tick", late);
  p.omber.off("never", late);
  p.omber._emit("tick", 2);
  assert.deepEqual(seen, [["dom", 2, "CustomEvent"]]);
});

test("the API installs once, frozen, read-only and not configurable", () => {
  const p = page();
  const api = p.omber;
  p.run(pageScript);
  assert.equal(p.win.omber, api);
  assert.ok(Object.isFrozen(api));
  for (const group of ["commands", "windows", "dialogs", "clipboard", "os", "credentials", "platform", "webviews", "views"]) {
    assert.ok(Object.isFrozen(api[group]), group);
  }
  const d = Object.getOwnPropertyDescriptor(p.win, "omber");
  assert.equal(d.writable, false);
  assert.equal(d.configurable, false);
  assert.throws(() => p.run('"use strict"; window.omber = {};'));
  assert.throws(() => p.run('"use strict"; window.omber.invoke = null;'));
  assert.equal(p.win.omber, api);

  // A page that already has an object with `invoke` keeps it.
  const win = new EventTarget();
  win.window = win;
  const own = { invoke() {} };
  win.omber = own;
  vm.createContext(win);
  vm.runInContext(pageScript, win);
  assert.equal(win.omber, own);
});

test("the host's response and event scripts settle the right promise and reach listeners", async () => {
  const [r2, r1, bad, empty, ev, evBad] = hostResults([
    "respond-script " + word('{"id":"2","ok":true,"result":{"v":"two"}}'),
    "respond-script " + word('{"id":"1","ok":false,"error":{"code":"unknown_command","message":"No such command"}}'),
    "respond-script " + word('0);window.evil=1;(0'),
    "respond-script -",
    "event-script " + word("ready") + " " + word('{"n":1}'),
    "event-script x " + word("0);window.evil=2;(0"),
  ]);
  assert.equal(r2, 'window.omber&&window.omber._complete({"id":"2","ok":true,"result":{"v":"two"}});');
  const p = page();
  const one = p.omber.invoke("a");
  const two = p.omber.invoke("b");
  p.run(r2);
  assert.equal(await state(one), "pending");
  assert.equal(JSON.stringify((await state(two)).value), '{"v":"two"}');
  p.run(bad);
  p.run(empty);
  assert.equal(p.win.evil, undefined);
  assert.equal(await state(one), "pending");
  p.run(r1);
  const { error } = await state(one);
  assert.equal(error.message, "No such command");
  assert.equal(error.code, "unknown_command");

  const got = [];
  p.omber.on("ready", (d) => got.push(d));
  p.omber.on("x", (d) => got.push(d));
  p.run(ev);
  p.run(evBad);
  assert.equal(p.win.evil, undefined);
  assert.equal(JSON.stringify(got), '[{"n":1},null]');

  // Before the page script ran, the scripts do nothing.
  const bare = new EventTarget();
  bare.window = bare;
  vm.createContext(bare);
  vm.runInContext(r2, bare);
  vm.runInContext(ev, bare);
});
