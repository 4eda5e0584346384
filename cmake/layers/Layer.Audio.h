// The marker of layer Audio, which stands on Graphics, Expressions: its headers include it.
