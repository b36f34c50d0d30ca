/*
 * Builds the JavaScript that runs in a page: the bridge, with one window's token and label written
 * in, and the short scripts that deliver events to it. In the page, listen stores a handler under
 * a fresh id before it sends that id to the native side, and drops it again if the call is
 * rejected. A delivery script later names such ids, and _deliver runs the handlers whose id and
 * event name both match. A handler that throws does not stop the ones after it, since its error is
 * rethrown from a timer.
 */
#include "framework/bridge_script.h"

#include "core/json.h"

namespace quillo::framework {

namespace {

// Page side of the bridge. Every call is one message {token, command, args | bytes}, every text
// in it well-formed; the native side answers {ok, value | error}. Listener ids are made here, so a handler is in place before
// the native side can send its first event.
constexpr std::string_view kBridgeSource = R"JS((() => {
  if (window.__QUILLO_IPC__) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillo;
  if (!channel) return;
  const token = @TOKEN@;
  const windowLabel = @LABEL@;
  const handlers = new Map();
  let nextHandlerId = 1;
  const toBase64 = (bytes) => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };
  // JSON.stringify writes a lone surrogate, and only a lone one, as an escape (\ud800 to \udfff)
  // the native side cannot read: every such escape that is not itself escaped text crosses as
  // U+FFFD, keys included. Done on the text: a replacer costs a copy of every string and object,
  // hundreds of milliseconds for a long note.
  const loneSurrogate = /(?<!\\)((?:\\\\)*)\\ud[89a-f][0-9a-f]{2}/g;
  const wellFormed = (text) => (text.includes('\\ud') ? text.replace(loneSurrogate, '$1\ufffd') : text);
  const call = (command, args) => {
    const message = { token, command: String(command) };
    if (args instanceof ArrayBuffer) message.bytes = toBase64(new Uint8Array(args));
    else if (ArrayBuffer.isView(args)) message.bytes = toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    else message.args = args === undefined ? {} : args;
    let text;
    try {
      text = wellFormed(JSON.stringify(message));
    } catch (error) {
      return Promise.reject(String(error));
    }
    return channel.postMessage(text).then((reply) => {
      const answer = JSON.parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  };
  // WebKit asks for the clipboard permission without saying which frame reads, and a frame's
  // script may run with the top page's gesture. So the top page's own reads say so, around the
  // call that asks (synchronously); a frame cannot, lacking the token.
  const clipboardGate = window.webkit.messageHandlers.quilloClipboardRead;
  const readText = window.Clipboard && Clipboard.prototype.readText;
  if (clipboardGate && readText) {
    const announce = (reading) => clipboardGate.postMessage(JSON.stringify({ token, reading }));
    Object.defineProperty(Clipboard.prototype, 'readText', {
      value: function () {
        announce(true);
        try {
          return readText.call(this);
        } finally {
          announce(false);
        }
      },
      enumerable: true,
    });
  }
  const ipc = {
    invoke: (command, args) => call(command, args),
    listen: (event, handler) => {
      const id = nextHandlerId++;
      handlers.set(id, { event, handler });
      return call('plugin:event|listen', { event, handler: id }).then(
        () => id,
        (error) => {
          handlers.delete(id);
          throw error;
        },
      );
    },
    unlisten: (event, id) => {
      handlers.delete(id);
      return call('plugin:event|unlisten', { event, eventId: id }).then(() => undefined);
    },
    emit: (event, payload) => call('plugin:event|emit', { event, payload }).then(() => undefined),
    emitTo: (label, event, payload) => call('plugin:event|emit_to', { target: label, event, payload }).then(() => undefined),
    windowLabel,
  };
  Object.defineProperty(ipc, '_deliver', {
    value: (event, payload, ids) => {
      for (const id of ids) {
        const entry = handlers.get(id);
        if (!entry || entry.event !== event) continue;
        try {
          entry.handler({ event, payload });
        } catch (error) {
          setTimeout(() => {
            throw error;
          });
        }
      }
    },
  });
  Object.freeze(ipc);
  Object.defineProperty(window, '__QUILLO_IPC__', { value: ipc, enumerable: false, configurable: false, writable: false });
})();
)JS";

// Gives a quoted and escaped literal, so quotes, backslashes and line breaks in the text cannot
// end the string early: a"b becomes "a\"b". The replace handler puts U+FFFD in place of invalid
// UTF-8, where the library's default would throw.
std::string js_string(std::string_view text) {
  return OrderedJson(std::string(text)).dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// The placeholder must be in the text: find would otherwise give npos and std::string::replace
// would throw std::out_of_range. Only the first occurrence is changed, and the inserted value is
// not scanned again.
void replace_once(std::string& text, std::string_view placeholder, const std::string& value) {
  text.replace(text.find(placeholder), placeholder.size(), value);
}

}  // namespace

std::string bridge_script(std::string_view window_label, std::string_view token) {
  std::string script(kBridgeSource);
  // The placeholders stand in the script without quotes because js_string supplies them. The token
  // goes in first, so a label that happens to contain @TOKEN@ is left as it is.
  replace_once(script, "@TOKEN@", js_string(token));
  replace_once(script, "@LABEL@", js_string(window_label));
  return script;
}

// The leading test makes the script do nothing in a page that has no bridge, instead of raising an
// error. For the event saved with payload {"n":1} and ids [3], the call reads _deliver("saved",
// {"n":1}, [3]).
std::string event_delivery_script(std::string_view event, std::string_view payload_json, std::string_view ids_json) {
  std::string script = "window.__QUILLO_IPC__ && window.__QUILLO_IPC__._deliver(";
  script += js_string(event);
  script += ", ";
  // Payload and ids go in as they stand, unlike the event name, so both must already be JSON text,
  // and the ids an array, because _deliver iterates over them.
  script += payload_json;
  script += ", ";
  script += ids_json;
  script += ");";
  return script;
}

}  // namespace quillo::framework
