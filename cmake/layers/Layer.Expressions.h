// The marker of layer Expressions, which stands on Base.Text: its headers include it.
