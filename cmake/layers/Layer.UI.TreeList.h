// The marker of layer UI.TreeList, which stands on UI.Controls: its headers include it.
