// The marker of layer Base.Files, which stands on Base.Text: its headers include it.
