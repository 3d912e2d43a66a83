(function () {
  "use strict";
  // Installed at document start of every main-frame document with the bridge;
  // a second run in the same document (a re-injection) keeps the first API.
  if (window.omber && typeof window.omber.invoke === "function") return;

  var pending = new Map();
  var listeners = new Map();
  var nextId = 1;

  function transport() {
    var w = window.webkit;
    if (w && w.messageHandlers && w.messageHandlers.vorlinBridge) return w.messageHandlers.vorlinBridge;
    var alt = window.vorlinAltBridge;
    if (alt && typeof alt.postMessage === "function") return alt;
    return null;
  }

  function invoke(command, payload) {
    if (typeof command !== "string" || command.length === 0) {
      return Promise.reject(new TypeError("command must be a non-empty string"));
    }
    var id = String(nextId++);
    var text = JSON.stringify({ id: id, command: command, payload: payload === undefined ? null : payload });
    return new Promise(function (resolve, reject) {
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        var t = transport();
        if (!t) throw new Error("vorlin bridge transport is unavailable");
        t.postMessage(text);
      } catch (error) {
        pending.delete(id);
        reject(error);
      }
    });
  }

  function complete(response) {
    var r = response || {};
    var id = r.id === undefined || r.id === null ? "" : String(r.id);
    var entry = pending.get(id);
    if (!entry) return;
    pending.delete(id);
    if (r.ok === true) {
      entry.resolve(r.result === undefined ? null : r.result);
      return;
    }
    var e = r.error || {};
    var error = new Error(e.message || "Native command failed");
    error.code = e.code || "internal_error";
    entry.reject(error);
  }

  function on(name, callback) {
    if (typeof callback !== "function") throw new TypeError("callback must be a function");
    var set = listeners.get(name);
    if (!set) {
      set = new Set();
      listeners.set(name, set);
    }
    set.add(callback);
    return function () {
      off(name, callback);
    };
  }

  function off(name, callback) {
    var set = listeners.get(name);
    if (!set) return;
    set.delete(callback);
    if (set.size === 0) listeners.delete(name);
  }

  function emit(name, detail) {
    // Listeners added or removed by a callback take effect from the next event.
    var set = listeners.get(name);
    var callbacks = set ? Array.from(set) : [];
    for (var i = 0; i < callbacks.length; i++) callbacks[i](detail);
    window.dispatchEvent(new CustomEvent("vorlin:" + name, { detail: detail }));
  }

  // Payload builders. Each throws at the call, before anything is posted.

  function has(o, key) {
    return o !== undefined && o !== null && o[key] !== undefined;
  }
  function optionsOf(value) {
    return value === undefined || value === null ? {} : value;
  }
  function nonEmpty(value, field) {
    if (typeof value !== "string" || value.length === 0) throw new TypeError(field + " must be a non-empty string");
    return value;
  }
  function plainText(value, field) {
    if (typeof value !== "string") throw new TypeError(field + " must be a string");
    return value;
  }
  function finite(value, field) {
    if (typeof value !== "number" || !isFinite(value)) throw new TypeError(field + " must be a finite number");
    return value;
  }
  function windowIdOf(value) {
    if (typeof value !== "number" || !isFinite(value) || value < 0 || Math.floor(value) !== value) {
      throw new TypeError("windowId must be a non-negative integer");
    }
    return value;
  }
  function windowSelector(value) {
    return typeof value === "number" ? { id: value } : { label: String(value) };
  }
  function webViewSelector(options) {
    var o = optionsOf(options);
    return {
      label: has(o, "label") ? nonEmpty(o.label, "label") : undefined,
      windowId: has(o, "windowId") ? windowIdOf(o.windowId) : undefined,
    };
  }
  function viewSelector(options) {
    var o = optionsOf(options);
    return {
      label: nonEmpty(o.label, "label"),
      windowId: has(o, "windowId") ? windowIdOf(o.windowId) : undefined,
    };
  }
  function frameOf(options) {
    var o = optionsOf(options);
    var f = has(o, "frame") ? o.frame : o;
    if (f === null || typeof f !== "object") f = {};
    return {
      x: finite(f.x === undefined ? 0 : f.x, "frame.x"),
      y: finite(f.y === undefined ? 0 : f.y, "frame.y"),
      width: finite(f.width, "frame.width"),
      height: finite(f.height, "frame.height"),
    };
  }
  function hasFrame(o) {
    return has(o, "frame") || has(o, "x") || has(o, "y") || has(o, "width") || has(o, "height");
  }
  function pickFrom(value, keys) {
    if (typeof value === "string") return value;
    var o = optionsOf(value);
    for (var i = 0; i < keys.length; i++) if (o[keys[i]] !== undefined) return o[keys[i]];
    return undefined;
  }
  function mimeTypeOf(value) {
    var o = optionsOf(value);
    if (o.mimeType !== undefined) return o.mimeType;
    if (o.type !== undefined) return o.type;
    return "text/plain";
  }
  function optional(into, o, key, check) {
    if (has(o, key)) into[key] = check(o[key], key);
  }
  function flag(value) {
    return Boolean(value);
  }
  function call(command, payload) {
    return invoke(command, payload);
  }

  // Handles: frozen copies of an answer with the calls bound to its label and
  // window id.
  function webViewHandle(answer) {
    var a = optionsOf(answer);
    var target = { label: a.label, windowId: a.windowId };
    var handle = Object.assign({}, a, {
      setFrame: function (frame) {
        return webviews.setFrame(Object.assign({}, target, { frame: frame }));
      },
      navigate: function (url) {
        return webviews.navigate(Object.assign({}, target, { url: url }));
      },
      setZoom: function (zoom) {
        return webviews.setZoom(Object.assign({}, target, { zoom: zoom }));
      },
      setLayer: function (layer) {
        return webviews.setLayer(Object.assign({}, target, { layer: layer }));
      },
      close: function () {
        return webviews.close(target);
      },
    });
    return Object.freeze(handle);
  }
  function viewHandle(answer) {
    var a = optionsOf(answer);
    var target = { label: a.label, windowId: a.windowId };
    var handle = Object.assign({}, a, {
      update: function (patch) {
        return views.update(Object.assign({}, optionsOf(patch), target));
      },
      setFrame: function (frame) {
        return views.setFrame(Object.assign({}, target, { frame: frame }));
      },
      setVisible: function (visible) {
        return views.setVisible(Object.assign({}, target, { visible: visible }));
      },
      focus: function () {
        return views.focus(target);
      },
      close: function () {
        return views.close(target);
      },
    });
    return Object.freeze(handle);
  }
  function asViewHandle(promise) {
    return promise.then(viewHandle);
  }

  var commands = Object.freeze({
    invoke: function (value) {
      return call("vorlin.command.invoke", {
        name: nonEmpty(pickFrom(value, ["name", "id"]), "command"),
      });
    },
    list: function () {
      return call("vorlin.command.list", {});
    },
  });

  var windows = Object.freeze({
    create: function (options) {
      return call("vorlin.window.create", optionsOf(options));
    },
    list: function () {
      return call("vorlin.window.list", {});
    },
    focus: function (selector) {
      return call("vorlin.window.focus", windowSelector(selector));
    },
    close: function (selector) {
      return call("vorlin.window.close", windowSelector(selector));
    },
  });

  var dialogs = Object.freeze({
    openFile: function (options) {
      return call("vorlin.dialog.openFile", optionsOf(options));
    },
    saveFile: function (options) {
      return call("vorlin.dialog.saveFile", optionsOf(options));
    },
    showMessage: function (options) {
      return call("vorlin.dialog.showMessage", optionsOf(options));
    },
  });

  var clipboard = Object.freeze({
    readText: function () {
      return call("vorlin.clipboard.readText", {});
    },
    writeText: function (value) {
      return call("vorlin.clipboard.writeText", { text: plainText(pickFrom(value, ["text"]), "text") });
    },
    read: function (value) {
      return call("vorlin.clipboard.read", { mimeType: mimeTypeOf(value) });
    },
    write: function (value) {
      if (typeof value === "string") return call("vorlin.clipboard.write", { mimeType: "text/plain", data: value });
      return call("vorlin.clipboard.write", {
        mimeType: mimeTypeOf(value),
        data: plainText(pickFrom(value, ["data", "text", "value"]), "data"),
      });
    },
  });

  var os = Object.freeze({
    openUrl: function (value) {
      return call("vorlin.os.openUrl", { url: nonEmpty(pickFrom(value, ["url"]), "url") });
    },
    showNotification: function (value) {
      var payload = { title: nonEmpty(pickFrom(value, ["title"]), "title") };
      if (typeof value !== "string") {
        optional(payload, value, "subtitle", nonEmpty);
        optional(payload, value, "body", nonEmpty);
      }
      return call("vorlin.os.showNotification", payload);
    },
    revealPath: function (value) {
      return call("vorlin.os.revealPath", { path: nonEmpty(pickFrom(value, ["path"]), "path") });
    },
    addRecentDocument: function (value) {
      return call("vorlin.os.addRecentDocument", { path: nonEmpty(pickFrom(value, ["path"]), "path") });
    },
    clearRecentDocuments: function () {
      return call("vorlin.os.clearRecentDocuments", {});
    },
  });

  function account(value) {
    var o = optionsOf(value);
    return { service: nonEmpty(o.service, "service"), account: nonEmpty(o.account, "account") };
  }
  var credentials = Object.freeze({
    set: function (value) {
      var payload = account(value);
      payload.secret = nonEmpty(pickFrom(optionsOf(value), ["secret", "value"]), "secret");
      return call("vorlin.credentials.set", payload);
    },
    get: function (value) {
      return call("vorlin.credentials.get", account(value));
    },
    delete: function (value) {
      return call("vorlin.credentials.delete", account(value));
    },
  });

  var platform = Object.freeze({
    supports: function (value) {
      return call("vorlin.platform.supports", {
        feature: nonEmpty(pickFrom(value, ["feature", "name"]), "feature"),
      });
    },
  });

  var webviews = Object.freeze({
    create: function (options) {
      var o = optionsOf(options);
      var s = webViewSelector(o);
      var payload = { label: s.label, windowId: s.windowId, url: nonEmpty(o.url, "url"), frame: frameOf(o) };
      optional(payload, o, "layer", finite);
      optional(payload, o, "transparent", flag);
      optional(payload, o, "bridge", flag);
      return call("vorlin.webview.create", payload).then(webViewHandle);
    },
    list: function () {
      return call("vorlin.webview.list", {});
    },
    setFrame: function (options) {
      var o = optionsOf(options);
      var s = webViewSelector(o);
      return call("vorlin.webview.setFrame", { label: s.label, windowId: s.windowId, url: o.url, frame: frameOf(o) });
    },
    navigate: function (options) {
      var o = optionsOf(options);
      var s = webViewSelector(o);
      return call("vorlin.webview.navigate", { label: s.label, windowId: s.windowId, url: nonEmpty(o.url, "url") });
    },
    setZoom: function (options) {
      var o = optionsOf(options);
      var s = webViewSelector(o);
      return call("vorlin.webview.setZoom", { label: s.label, windowId: s.windowId, zoom: finite(o.zoom, "zoom") });
    },
    setLayer: function (options) {
      var o = optionsOf(options);
      var s = webViewSelector(o);
      return call("vorlin.webview.setLayer", { label: s.label, windowId: s.windowId, layer: finite(o.layer, "layer") });
    },
    close: function (options) {
      var s = webViewSelector(options);
      return call("vorlin.webview.close", { label: s.label, windowId: s.windowId });
    },
  });

  // The members a view patch may carry, with their checks.
  function viewMembers(payload, o, keys) {
    for (var i = 0; i < keys.length; i++) {
      var key = keys[i];
      if (key === "frame") {
        if (hasFrame(o)) payload.frame = frameOf(o);
      } else if (key === "parent" || key === "url") {
        optional(payload, o, key, nonEmpty);
      } else if (key === "role" || key === "accessibilityLabel" || key === "text" || key === "command") {
        optional(payload, o, key, plainText);
      } else if (key === "layer") {
        optional(payload, o, key, finite);
      } else {
        optional(payload, o, key, flag);
      }
    }
    return payload;
  }
  function focusTarget(value) {
    if (typeof value === "string") return { label: nonEmpty(value, "label") };
    return viewSelector(value);
  }

  var views = Object.freeze({
    create: function (options) {
      var o = optionsOf(options);
      var s = viewSelector(o);
      var payload = { label: s.label, kind: nonEmpty(o.kind, "kind"), windowId: s.windowId };
      viewMembers(payload, o, [
        "frame", "parent", "role", "accessibilityLabel", "text", "command", "url",
        "layer", "visible", "enabled", "transparent", "bridge",
      ]);
      return asViewHandle(call("vorlin.view.create", payload));
    },
    list: function () {
      return call("vorlin.view.list", {});
    },
    update: function (first, patch) {
      var o = typeof first === "string" ? Object.assign({}, optionsOf(patch), { label: first }) : optionsOf(first);
      var s = viewSelector(o);
      var payload = viewMembers({ label: s.label, windowId: s.windowId }, o, [
        "frame", "layer", "visible", "enabled", "role", "accessibilityLabel", "text", "command", "url",
      ]);
      return asViewHandle(call("vorlin.view.update", payload));
    },
    setFrame: function (options) {
      var o = optionsOf(options);
      var s = viewSelector(o);
      return asViewHandle(call("vorlin.view.setFrame", { label: s.label, windowId: s.windowId, frame: frameOf(o) }));
    },
    setVisible: function (options) {
      var o = optionsOf(options);
      var s = viewSelector(o);
      if (o.visible === undefined) throw new TypeError("visible is required");
      return asViewHandle(
        call("vorlin.view.setVisible", { label: s.label, windowId: s.windowId, visible: flag(o.visible) }),
      );
    },
    focus: function (value) {
      return asViewHandle(call("vorlin.view.focus", focusTarget(value)));
    },
    focusNext: function (options) {
      var o = optionsOf(options);
      var id = has(o, "windowId") ? windowIdOf(o.windowId) : undefined;
      return asViewHandle(call("vorlin.view.focusNext", { windowId: id }));
    },
    focusPrevious: function (options) {
      var o = optionsOf(options);
      var id = has(o, "windowId") ? windowIdOf(o.windowId) : undefined;
      return asViewHandle(call("vorlin.view.focusPrevious", { windowId: id }));
    },
    close: function (value) {
      return call("vorlin.view.close", focusTarget(value));
    },
  });

  var api = Object.freeze({
    invoke: invoke,
    on: on,
    off: off,
    commands: commands,
    windows: windows,
    dialogs: dialogs,
    clipboard: clipboard,
    os: os,
    credentials: credentials,
    platform: platform,
    webviews: webviews,
    views: views,
    _complete: complete,
    _emit: emit,
  });
  Object.defineProperty(window, "omber", { value: api, writable: false, configurable: false, enumerable: true });
})();
