// The marker of layer UI.Composite, which stands on UI.Controls: its headers include it.
