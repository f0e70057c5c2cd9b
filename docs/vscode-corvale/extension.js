// Connects a "corvale" debug session to the DAP server of a running Corvale
// on 127.0.0.1 (the port of the configuration, 6502 by default).
const vscode = require("vscode");

function activate(context) {
  context.subscriptions.push(
    vscode.debug.registerDebugAdapterDescriptorFactory("corvale", {
      createDebugAdapterDescriptor(session) {
        return new vscode.DebugAdapterServer(session.configuration.port || 6502, "127.0.0.1");
      },
    })
  );
}

function deactivate() {}

module.exports = { activate, deactivate };
