// The marker of layer Base.Text, which stands on Base.Collections: its headers include it.
