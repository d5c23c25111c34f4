// Relays a request to the host and back, so that a test driving the browser can evaluate
// `ask({...})` in this worker.
const HOST = "com.quenlow.host";

globalThis.ask = (request) =>
  new Promise((resolve) =>
    chrome.runtime.sendNativeMessage(HOST, request, (reply) =>
      resolve(reply === undefined ? { error: chrome.runtime.lastError?.message } : { reply })));

// Several messages over one port: the host answers them in order.
globalThis.askOnPort = (requests) =>
  new Promise((resolve) => {
    const port = chrome.runtime.connectNative(HOST);
    const replies = [];
    port.onMessage.addListener((reply) => {
      replies.push(reply);
      if (replies.length === requests.length) {
        port.disconnect();
        resolve({ replies });
      }
    });
    port.onDisconnect.addListener(() =>
      resolve({ replies, error: chrome.runtime.lastError?.message }));
    for (const r of requests) port.postMessage(r);
  });

// The whole conversation: each request on its own, then several over one port.
globalThis.runAll = async (single, port) => {
  const replies = [];
  for (const request of single) {
    const got = await ask(request);
    replies.push("reply" in got ? got.reply : { error: got.error });
  }
  const onPort = await askOnPort(port);
  return { single: replies, port: onPort.replies };
};
