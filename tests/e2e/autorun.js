// For browsers the test does not drive: the extension holds the conversation by itself when it
// starts and sends the replies to the test's report host.
(async () => {
  const conversation = await (await fetch(chrome.runtime.getURL("conversation.json"))).json();
  const result = await runAll(conversation.single, conversation.port);
  chrome.runtime.sendNativeMessage("com.quenlow.e2e_report", result, () => {});
})();
