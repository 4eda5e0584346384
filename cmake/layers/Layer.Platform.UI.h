// The marker of layer Platform.UI, which stands on Platform: its headers include it.
