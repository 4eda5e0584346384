// The marker of layer UI.Dialogs, which stands on UI.Composite.Tree, Web: its headers include it.
