// The marker of layer UI.Composite.Tree, which stands on UI.TreeList, UI.Composite: its headers include it.
